#pragma once

// Reflection for the records the SOAP services carry. Every record is a plain struct deriving
// from TRemotable with a static TClassInfo that lists its properties in wire order; the codec,
// the test exchange's golden-name test and the copy helpers all read that one table.

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class TRemotable;

enum class TPropType { Integer, Double, String, Boolean, ObjectArray };

struct TClassInfo;

// Operations on a std::vector<T> member whose items are TRemotable records.
struct TArrayOps
{
    std::function<std::size_t(void *)> size;
    std::function<void(void *, std::size_t)> resize;
    std::function<TRemotable *(void *, std::size_t)> at;
};

struct TPropInfo
{
    const char *name = nullptr;
    TPropType type = TPropType::Integer;
    // Address of the member inside a record of the owning class.
    std::function<void *(TRemotable &)> address;
    // ObjectArray only: the item class, the array's Delphi type name and the vector operations.
    const TClassInfo *itemClass = nullptr;
    const char *arrayTypeName = nullptr;
    TArrayOps array;
};

struct TClassInfo
{
    const char *name = nullptr;      // XML type name = class name, e.g. "TPeriodData"
    const char *nameSpace = nullptr; // e.g. "urn:ZemoServerClasses"
    std::vector<TPropInfo> props;    // wire order
    std::function<std::unique_ptr<TRemotable>()> create;
};

class TRemotable
{
public:
    virtual ~TRemotable() = default;
    virtual const TClassInfo &classInfo() const = 0;

protected:
    TRemotable() = default;
    TRemotable(const TRemotable &) = default;
    TRemotable &operator=(const TRemotable &) = default;
};

namespace soap {

template <class C, class M>
TPropInfo prop(const char *name, M C::*member)
{
    TPropInfo p;
    p.name = name;
    if constexpr (std::is_same_v<M, int>)
        p.type = TPropType::Integer;
    else if constexpr (std::is_same_v<M, double>)
        p.type = TPropType::Double;
    else if constexpr (std::is_same_v<M, QString>)
        p.type = TPropType::String;
    else if constexpr (std::is_same_v<M, bool>)
        p.type = TPropType::Boolean;
    else
        static_assert(sizeof(M) == 0, "use arrayProp for arrays");
    p.address = [member](TRemotable &r) -> void * { return &(static_cast<C &>(r).*member); };
    return p;
}

template <class C, class T>
TPropInfo arrayProp(const char *name, std::vector<T> C::*member, const char *arrayTypeName)
{
    static_assert(std::is_base_of_v<TRemotable, T>);
    TPropInfo p;
    p.name = name;
    p.type = TPropType::ObjectArray;
    p.itemClass = &T::staticClassInfo();
    p.arrayTypeName = arrayTypeName;
    p.address = [member](TRemotable &r) -> void * { return &(static_cast<C &>(r).*member); };
    p.array.size = [](void *v) { return static_cast<std::vector<T> *>(v)->size(); };
    p.array.resize = [](void *v, std::size_t n) { static_cast<std::vector<T> *>(v)->resize(n); };
    p.array.at = [](void *v, std::size_t i) -> TRemotable * { return &(*static_cast<std::vector<T> *>(v))[i]; };
    return p;
}

// Copies every property of one record into another of the same class.
void copyRecord(const TRemotable &from, TRemotable &to);

} // namespace soap

// Boilerplate for a record: `static const TClassInfo &staticClassInfo();` plus the override.
#define SOAP_RECORD(Class)                                                                                       \
public:                                                                                                          \
    static const TClassInfo &staticClassInfo();                                                                  \
    const TClassInfo &classInfo() const override { return staticClassInfo(); }
