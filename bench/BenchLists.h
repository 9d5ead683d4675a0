#pragma once

// The lists the benchmarks read, as the trading server sends them: rows end at LF, fields are
// separated by TAB, texts are escaped for XML inside the reply.
//   bidRow        the bid list as it mostly is: 38 fields of numbers, dates, amounts with a decimal
//                 comma and codes, the goods' and places' names in Russian (about 82 % of the
//                 characters are ASCII)
//   namesRow      a list of long Russian names with escaped characters and a few numbers
// The rows vary from one to the next (numbers, dates, names), as a real list does.

#include <QByteArray>
#include <QString>

#include <array>

namespace benchlists {

// "dd.MM.2024 hh:mm:ss" for a row.
inline QByteArray dateTime(int r, int shift)
{
    const int v = r * 7 + shift * 13;
    return QByteArray::number(1 + v % 28).rightJustified(2, '0') + '.' + QByteArray::number(1 + v / 28 % 12).rightJustified(2, '0')
         + ".2024 " + QByteArray::number(8 + v % 10).rightJustified(2, '0') + ':' + QByteArray::number(v % 60).rightJustified(2, '0')
         + ':' + QByteArray::number((v / 3) % 60).rightJustified(2, '0');
}

inline QByteArray amount(int whole, int cents)
{
    return QByteArray::number(whole) + ',' + QByteArray::number(cents % 100).rightJustified(2, '0');
}

// One row of the bid list, UTF-8, without its line feed. `escaped`: as it stands in the reply.
inline QByteArray bidRow(int r, bool escaped)
{
    static const std::array<const char *, 6> goods = {
        "Пшеница продовольственная", "Ячмень пивоваренный", "Кукуруза на зерно", "Рапс озимый",
        "Пиловочник хвойный", "Масло рапсовое нерафинированное"};
    static const std::array<const char *, 4> grades = {"3 класс", "2 класс", "сорт 1", "ГОСТ 9353-2016"};
    static const std::array<const char *, 4> deliveries = {"FCA ст. Лесная", "CPT Брест", "DAP Минск", "EXW склад продавца"};
    static const std::array<const char *, 3> sellers = {"ООО &quot;Агро&quot;", "ОАО Гомельхлеб",
                                                        "КСУП &quot;Рассвет&quot;"};
    QByteArray s;
    s.reserve(400);
    auto field = [&s](const QByteArray &v) {
        if (!s.isEmpty())
            s += '\t';
        s += v;
    };
    auto num = [](long long v) { return QByteArray::number(v); };
    field(num(1000 + r % 977));                     // 0 the goods' code
    field(num(200000 + r));                         // 1 the bid
    field(num(1 + r % 3));                          // 2 its state
    field(dateTime(r, 0));                          // 3 posted
    field(dateTime(r, 5));                          // 4 closes
    field(num(1 + r / 3));                          // 5 the lot
    field(goods[std::size_t(r % 6)]);               // 6 the goods' name
    field(grades[std::size_t(r % 4)]);              // 7-10 properties
    field("влаж. " + num(12 + r % 3) + " %");
    field(num(14 + r % 5) + "x" + num(100 + r % 50));
    field(num(1 + r % 3));
    field("0");                                     // 11
    field(r % 5 == 0 ? "1" : "0");                  // 12 a base goods
    field(deliveries[std::size_t(r % 4)]);          // 13 delivery
    field(amount(10 + r % 990, r));                 // 14 the lot's quantity
    field(num(8000 + r % 300));                     // 15 the seller
    field("BYN");                                   // 16 currency
    field("т");                                     // 17 unit
    field(num(r % 4));                              // 18-21
    field(num(r % 7));
    field(num(8000 + (r * 7) % 300));
    field(num(r % 2));
    field(dateTime(r, 9));                          // 22 the server's time
    field(num(10 + r % 40));                        // 23 payment terms
    field(amount(300 + r % 4000, r * 3));           // 24 price
    field(amount(360 + r % 4800, r * 7));           // 25 with excise
    field(amount(100000 + r * 37 % 2000000, r));    // 26 cost
    field(num(100000 + r % 5));                     // 27 count
    field("10019900" + num(10 + r % 89));           // 28 customs code
    field("Д-2024/" + num(10000 + r % 90000));      // 29 contract
    field("19" + num(1000000 + r * 13 % 8999999));  // 30 taxpayer number
    field("0");                                     // 31-34
    field(r % 9 == 0 ? "1" : "0");
    field(r % 11 == 0 ? "" : "0");
    field("0");
    field(escaped ? QByteArray(sellers[std::size_t(r % 3)])
                  : QByteArray(sellers[std::size_t(r % 3)]).replace("&quot;", "\"")); // 35 the seller's name
    field(num(r % 2));                              // 36
    field("1");                                     // 37
    return s;
}

// One row of the names list, UTF-8, without its line feed.
inline QByteArray namesRow(int r, bool escaped)
{
    static const std::array<const char *, 4> names = {
        "Пиловочник хвойный &quot;сорт 1&quot; &amp; &lt;ГОСТ 9463-88&gt;", "Брёвна берёзовые для выработки фанеры &amp; шпона",
        "Доска обрезная &quot;экстра&quot; сосна 50х150х6000", "Щепа технологическая &lt;марка Ц-2&gt;"};
    static const std::array<const char *, 3> places = {"FCA ст. Лесная", "ст. Осиповичи", "ст. Жлобин"};
    QByteArray name = names[std::size_t(r % 4)];
    if (!escaped)
        name.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    return QByteArray::number(100000 + r) + '\t' + QByteArray::number(1 + r % 3) + '\t' + name + '\t'
         + amount(r % 100, r) + '\t' + amount(1000 + r % 5000, r * 3) + '\t' + places[std::size_t(r % 3)] + '\t'
         + dateTime(r, 0).left(10) + '\t' + dateTime(r, 1).mid(11) + "\tRUB\t" + QByteArray::number(r % 2) + '\t'
         + QByteArray::number(1 + r % 4);
}

// Rows `row(0..)` joined with LF (each ends with one) until the text has `bytes` bytes or `rows`
// rows, whichever comes first.
template <class Row>
QByteArray listText(Row row, bool escaped, qsizetype bytes, int rows)
{
    QByteArray s;
    s.reserve(bytes > 0 ? bytes + 1024 : 0);
    for (int r = 0; r < rows && (bytes <= 0 || s.size() < bytes); ++r) {
        s += row(r, escaped);
        s += '\n';
    }
    return s;
}

// The reply of GetFilterDemandsNew whose Response holds `payload` (already escaped).
inline QByteArray listEnvelope(const QByteArray &payload)
{
    return QByteArray("<?xml version=\"1.0\"?>\n"
                      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                      "<SOAP-ENV:Body SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<NS1:GetFilterDemandsNewResponse xmlns:NS1=\"urn:ZemoServerIntf-IZemoServer\">"
                      "<return xsi:type=\"xsd:boolean\">true</return>"
                      "<Response xsi:type=\"xsd:string\">")
         + payload
         + "</Response><ErrMsg xsi:type=\"xsd:string\"/><ErrCode xsi:type=\"xsd:int\">0</ErrCode>"
           "</NS1:GetFilterDemandsNewResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The share of ASCII characters in a text.
inline double asciiShare(const QString &text)
{
    qsizetype ascii = 0;
    for (QChar c : text)
        ascii += c.unicode() < 0x80;
    return text.isEmpty() ? 0.0 : double(ascii) / double(text.size());
}

} // namespace benchlists
