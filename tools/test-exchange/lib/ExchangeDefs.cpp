/*
 * Parses compact one-line declarations into class and operation definitions. A class line is
 * either "Name = array of Item" or "Name(field:type, ...)". An operation line is either
 * "Name(params): result" or an alias "New = Old". splitCall does the shared call-shape matching,
 * and any line that fails to parse throws std::invalid_argument. ClassRegistry keeps the classes
 * by name, and the Def types provide linear lookups of their members.
 */
#include "ExchangeDefs.h"

#include <QRegularExpression>

#include <stdexcept>

namespace testexchange {

bool isScalarType(const QString &type)
{
    return type == QLatin1String(kInt) || type == QLatin1String(kLong) || type == QLatin1String(kDouble)
        || type == QLatin1String(kString) || type == QLatin1String(kBoolean);
}

QString xsdTypeName(const QString &type)
{
    // For example, "int" becomes "xsd:int". Any other type gets the same prefix, with no check.
    return QStringLiteral("xsd:") + type;
}

const FieldDef *ClassDef::field(const QString &fieldName) const
{
    // These linear lookups return the first member with the name, or nullptr when there is none.
    for (const FieldDef &f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

const ParamDef *OperationDef::param(const QString &paramName) const
{
    for (const ParamDef &p : params)
        if (p.name == paramName)
            return &p;
    return nullptr;
}

const OperationDef *ServiceDef::operation(const QString &name) const
{
    for (const OperationDef &op : operations)
        if (op.name == name)
            return &op;
    return nullptr;
}

void ClassRegistry::add(ClassDef def)
{
    // The name is copied before the move because def is moved from on the next line. Declaring a
    // name again replaces the earlier class.
    const QString name = def.name;
    m_classes[name] = std::move(def);
}

const ClassDef *ClassRegistry::find(const QString &name) const
{
    const auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : &it->second;
}

namespace {

[[noreturn]] void badDeclaration(const QString &line)
{
    throw std::invalid_argument(("bad declaration: " + line).toStdString());
}

// "name(a:int, io b:string): type" -> name, the list between the parentheses and the type
bool splitCall(const QString &line, QString &name, QString &inner, QString *result = nullptr)
{
    // For example, "GetX(ASessionID:int, out AErr:string): boolean" gives the name GetX, the inner
    // text "ASessionID:int, out AErr:string" and the result "boolean".
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\w+)\s*\((.*)\)\s*(?::\s*(\w+)\s*)?$)"));
    const auto m = re.match(line);
    // Without a result pointer, a trailing ": type" is rejected. This is how class declarations
    // are kept free of result types.
    if (!m.hasMatch() || (!result && m.hasCaptured(3)))
        return false;
    name = m.captured(1);
    inner = m.captured(2).trimmed();
    if (result)
        *result = m.captured(3);
    return true;
}

} // namespace

void ClassRegistry::declare(const QString &ns, const QStringList &declarations)
{
    static const QRegularExpression arrayRe(QStringLiteral(R"(^\s*(\w+)\s*=\s*array\s+of\s+(\w+)\s*$)"));
    static const QRegularExpression fieldRe(QStringLiteral(R"(^(\w+)\s*:\s*(\w+)$)"));
    for (const QString &line : declarations) {
        ClassDef def;
        def.ns = ns;
        // An array line creates a class with an itemType and no fields, marked by the namespace
        // only.
        if (const auto m = arrayRe.match(line); m.hasMatch()) {
            def.name = m.captured(1);
            def.itemType = m.captured(2);
            add(std::move(def));
            continue;
        }
        QString inner;
        // Throwing partway through the list leaves the classes from the earlier lines already
        // registered.
        if (!splitCall(line, def.name, inner))
            badDeclaration(line);
        // Empty parentheses give a class with no fields. Otherwise each comma-separated part must
        // be exactly name:type.
        if (!inner.isEmpty()) {
            for (const QString &part : inner.split(QLatin1Char(','))) {
                const auto m = fieldRe.match(part.trimmed());
                if (!m.hasMatch())
                    badDeclaration(line);
                def.fields.push_back({m.captured(1), m.captured(2)});
            }
        }
        add(std::move(def));
    }
}

std::vector<OperationDef> declareOperations(const QStringList &declarations)
{
    static const QRegularExpression aliasRe(QStringLiteral(R"(^\s*(\w+)\s*=\s*(\w+)\s*$)"));
    static const QRegularExpression paramRe(QStringLiteral(R"(^(?:(io|out)\s+)?(\w+)\s*:\s*(\w+)$)"));
    std::vector<OperationDef> ops;
    for (const QString &line : declarations) {
        OperationDef op;
        // An alias copies the params and result of an operation declared earlier in the same list,
        // so the base operation must come first.
        if (const auto m = aliasRe.match(line); m.hasMatch()) {
            op.name = m.captured(1);
            const QString base = m.captured(2);
            const auto it = std::find_if(ops.begin(), ops.end(), [&](const OperationDef &o) { return o.name == base; });
            if (it == ops.end())
                badDeclaration(line);
            op.params = it->params;
            op.result = it->result;
            ops.push_back(std::move(op));
            continue;
        }
        QString inner;
        if (!splitCall(line, op.name, inner, &op.result))
            badDeclaration(line);
        if (!inner.isEmpty()) {
            for (const QString &part : inner.split(QLatin1Char(','))) {
                const auto m = paramRe.match(part.trimmed());
                if (!m.hasMatch())
                    badDeclaration(line);
                const QString dir = m.captured(1);
                // The third member is set for both io and out parameters. The fourth is set only
                // for out. A parameter with no prefix leaves both false.
                op.params.push_back({m.captured(2), m.captured(3), !dir.isEmpty(), dir == QLatin1String("out")});
            }
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

} // namespace testexchange
