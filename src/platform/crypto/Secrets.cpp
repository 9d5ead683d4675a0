#include "Secrets.h"

#include "memory/Wipe.h"

#include <QLineEdit>

#include <cstring>
#include <strings.h>

namespace Secrets {

void Wipe(QString &text) noexcept
{
    wipe::WipeArray(text.data_ptr());
    text.clear();
}

void Wipe(QByteArray &bytes) noexcept
{
    wipe::WipeArray(bytes.data_ptr());
    bytes.clear();
}

void Wipe(std::string &bytes) noexcept
{
    wipe::Wipe(bytes.data(), bytes.capacity());
    bytes.clear();
}

QString OwnCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

void WipeLineEdit(QLineEdit *edit)
{
    if (!edit)
        return;
    // text() hands out the edit's own buffer, shared: wiping it wipes the edit's copy.
    QString held = edit->text();
    Wipe(held);
    // setText drops the edit's undo record as well.
    edit->setText(QString());
}

__attribute__((noinline)) void ScrubStack(std::size_t bytes) noexcept
{
    constexpr std::size_t chunk = 4096;
    volatile unsigned char area[chunk];
    explicit_bzero(const_cast<unsigned char *>(area), chunk);
    if (bytes > chunk)
        ScrubStack(bytes - chunk);
    // Keeps the recursion from becoming a loop that reuses one frame.
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

} // namespace Secrets
