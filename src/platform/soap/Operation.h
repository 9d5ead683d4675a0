#pragma once

// One description per operation: its wire name and its parameters in wire order.

#include "soap/Remotable.h"

#include <QString>

#include <variant>
#include <vector>

enum class TParamType { Integer, Double, String, Boolean, Object };

// In: sent only (value and const parameters). Var: sent and read back from the reply. Out: not
// sent, only read back.
enum class TParamDir { In, Var, Out };

struct TParamDesc
{
    const char *name = nullptr;
    TParamType type = TParamType::Integer;
    TParamDir dir = TParamDir::In;
    const TClassInfo *cls = nullptr;  // Object only

    bool sent() const { return dir != TParamDir::Out; }
    bool readBack() const { return dir != TParamDir::In; }
};

struct TOperationDesc
{
    const char *name = nullptr;
    std::vector<TParamDesc> params;
    // The function result's type. A Boolean result is what THTTPRIO::invoke returns; a result of
    // any other type is read only into the `result` argument of the three-argument invoke.
    TParamType result = TParamType::Boolean;
    // A procedure has no result: its reply carries only the var parameters, so no `return`
    // element is looked for (a lone var parameter must not be taken for one).
    bool procedure = false;
};

inline TOperationDesc soapFunction(const char *name, std::vector<TParamDesc> params,
                                   TParamType result = TParamType::Boolean)
{
    return {name, std::move(params), result, false};
}

inline TOperationDesc soapProcedure(const char *name, std::vector<TParamDesc> params)
{
    return {name, std::move(params), TParamType::Boolean, true};
}

// One argument per parameter, in the same order. In-parameters may be passed by value or by
// pointer; var and out parameters must be pointers, and the reply's values are written through
// them.
// Objects are always passed by pointer and filled in place.
using TArg = std::variant<int, double, QString, bool, int *, double *, QString *, bool *, TRemotable *>;
using TArgs = std::vector<TArg>;
