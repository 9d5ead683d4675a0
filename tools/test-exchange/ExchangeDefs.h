// What the test exchange knows about the services it serves: their operations (parameters in wire
// order, with type and direction) and the record classes they carry (fields in wire order).
// Written from the exchange's own side, independent of the client's tables, so that a wrong name on
// either side shows up as a failing test instead of a shared mistake.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace testexchange {

// Scalar type names used in the tables; anything else names a class of the registry.
inline constexpr const char *kInt = "int";
inline constexpr const char *kLong = "long";
inline constexpr const char *kDouble = "double";
inline constexpr const char *kString = "string";
inline constexpr const char *kBoolean = "boolean";

bool isScalarType(const QString &type);
// "xsd:int" etc. for a scalar type name.
QString xsdTypeName(const QString &type);

struct FieldDef
{
    QString name;
    QString type;
};

// A remotable class, or a dynamic array of one (itemType set, fields empty).
struct ClassDef
{
    QString name;
    QString ns;
    std::vector<FieldDef> fields;
    QString itemType;

    bool isArray() const { return !itemType.isEmpty(); }
    const FieldDef *field(const QString &fieldName) const;
};

struct ParamDef
{
    QString name;
    QString type;
    bool io = false;  // in the reply: a var ("io") or out ("out") parameter
    bool out = false; // out: in the reply only, never in the request
};

struct OperationDef
{
    QString name;
    std::vector<ParamDef> params;
    QString result; // the function's result type; empty for a procedure (no `return` in the reply)

    bool isProcedure() const { return result.isEmpty(); }

    const ParamDef *param(const QString &paramName) const; // exact name
};

struct ServiceDef
{
    QString interfaceName;  // "IZemoServer"
    QString ns;             // "urn:ZemoServerIntf-IZemoServer"
    QString pathName;       // last URL segment that selects it when SOAPAction is empty
    QString headerClass;    // registered header class, empty when none
    std::vector<OperationDef> operations;

    const OperationDef *operation(const QString &name) const;
};

// Classes by name. Shared by every service of one exchange.
class ClassRegistry
{
public:
    void add(ClassDef def);
    const ClassDef *find(const QString &name) const;

    // Adds classes from compact declarations:
    //   "TPeriodData(per_ID_Period:int, per_Name_Type_Period:string, ...)"
    //   "TArr_TGoodInfo = array of TGoodInfo"
    // Throws std::invalid_argument on a malformed line (a bug in the table, caught by the tests).
    void declare(const QString &ns, const QStringList &declarations);

private:
    std::map<QString, ClassDef> m_classes;
};

// Parses compact operation declarations:
//   "Get_Sessions(id_session_type:int, io ErrCode:int, io ErrMsg:string, io Ses_Response:string): boolean"
//   "GetNotices(Request:string, out Response:string): boolean"   (out: not sent, only answered)
//   "LoginByPassword(AuthorisationData:TAuthorisationData, io AuthorizedUserData:TAuthorizedUserData)"
//                                                (no result type: a procedure)
//   "EditEngCombinedDemand = EditEngDemand"     (same parameters and result as a row above)
std::vector<OperationDef> declareOperations(const QStringList &declarations);

// The trading server IZemoServer and its classes.
ServiceDef zemoServerService();
void registerZemoServerClasses(ClassRegistry &registry);

inline const QString kZemoServerIntfNs = QStringLiteral("urn:ZemoServerIntf");
inline const QString kZemoServerNs = QStringLiteral("urn:ZemoServerIntf-IZemoServer");
inline const QString kZemoClassesNs = QStringLiteral("urn:ZemoServerClasses");

} // namespace testexchange
