#include "soap/Remotable.h"

#include "Exception.h"

namespace soap {

void copyRecord(const TRemotable &from, TRemotable &to)
{
    if (&from == &to)
        return;
    const TClassInfo &info = from.classInfo();
    if (&info != &to.classInfo())
        throw Exception(QStringLiteral("Внутренняя ошибка: нельзя скопировать объект %1 в объект %2.")
                            .arg(QString::fromLatin1(info.name), QString::fromLatin1(to.classInfo().name)));
    // The property table only hands out mutable addresses; `from` is only read through them.
    auto &src = const_cast<TRemotable &>(from);
    for (const TPropInfo &p : info.props) {
        void *s = p.address(src);
        void *d = p.address(to);
        switch (p.type) {
        case TPropType::Integer:
            *static_cast<int *>(d) = *static_cast<const int *>(s);
            break;
        case TPropType::Double:
            *static_cast<double *>(d) = *static_cast<const double *>(s);
            break;
        case TPropType::String:
            *static_cast<QString *>(d) = *static_cast<const QString *>(s);
            break;
        case TPropType::Boolean:
            *static_cast<bool *>(d) = *static_cast<const bool *>(s);
            break;
        case TPropType::ObjectArray: {
            const std::size_t n = p.array.size(s);
            // Fresh items, so that nothing of the old ones survives in the copy.
            p.array.resize(d, 0);
            p.array.resize(d, n);
            for (std::size_t i = 0; i < n; ++i)
                copyRecord(*p.array.at(s, i), *p.array.at(d, i));
            break;
        }
        }
    }
}

} // namespace soap
