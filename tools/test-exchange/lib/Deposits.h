// The deposits of the session's participants and their clients as the test exchange keeps them
// (GetFirmDepositInfo), and the deposit control the broker switches: per client (excluded or
// not, SetExcludedDepositFirm) and for the whole session (SetControlDeposit), which the period
// state then reports as per_NCD_Sign.
//
//   ex.withMarket([](Market &m) { m.deposits = Deposits::numbered(75); });
//   ex.withMarket([](Market &m) { m.deposits.rows[0].excluded = 1; });
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace testexchange {

class Market;
class SoapReply;
struct SoapRequest;

// One row of GetFirmDepositInfo: participant's name, client's name, participant id, client id,
// currency, free deposit, current free deposit, current blocked deposit, exclusion state, and the
// number of rows matching the search (`total`).
struct DepositRow
{
    int firmId = 0;
    QString firmName;
    int clientId = 0;
    QString clientName;
    QString currency = QStringLiteral("BYN");
    double full = 0;
    double free = 0;
    double locked = 0;
    int excluded = 0; // 1: the client is out of the deposit control

    QString toRow(int total) const;
};

// An amount as the server writes it: digit groups of three separated by blanks, decimal comma,
// two decimals ("1 250 000,00").
QString depositAmountText(double value);

struct Deposits
{
    std::vector<DepositRow> rows;
    // The session's control flag set by SetControlDeposit, per period id; a period without one
    // reports its planned per_NCD_Sign.
    std::map<int, int> controlByPeriod;

    // Rows whose participant and client names contain the search texts (any letter case; empty
    // matches every row), page `frameNum` (from 1) of `size` rows.
    QString page(const QString &firmName, const QString &clientName, int frameNum, int size) const;
    DepositRow *row(int firmId, int clientId);

    // The run command's deposits: 42 clients of nine participants.
    static Deposits standard();
    // `count` clients named "Клиент 1" ... of participants of ten clients each.
    static Deposits numbered(int count);
};

using DepositHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// The default handlers of GetFirmDepositInfo, SetControlDeposit and SetExcludedDepositFirm.
void addDepositHandlers(std::map<QString, DepositHandler> &handlers);

} // namespace testexchange
