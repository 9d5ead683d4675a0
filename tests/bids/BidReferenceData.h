/*
 * Builds, in one fixture object, small in-memory copies of the reference tables that bid tests
 * need, with the same field names, types and widths as the loader's layouts. It then points a
 * TReferenceData at them. Only Act, TraderClients, ClientBranches, Funds and Location are set
 * here, and the tests read the tables through data.
 */
#pragma once

// The reference lists a bid view chooses from, as the exchange's standard lists hold them: VAT
// rates, the trader's clients and their branches, funds, locations.

#include "core/FrameInterface.h"
#include "table/MemTable.h"

namespace bidtest {

struct TBidReferences
{
    TMemTable act, clients, branches, funds, location;
    // Holds the addresses of this object's own tables, so it is good only while this object lives.
    TReferenceData data;

    TBidReferences()
    {
        act.SetFieldDefs({{QStringLiteral("ID"), TFieldType::Integer, 0},
                          {QStringLiteral("Value"), TFieldType::Float, 0},
                          {QStringLiteral("StrValue"), TFieldType::String, 32}});
        act.CreateDataSet();
        // The VAT ids skip 3. Id 4 carries -1, the value the loader gives a rate whose text is no
        // number, and id 5 has no value at all, so both kinds of non-numeric rate are present.
        act.AppendRecord({1, 20.0, QStringLiteral("20%")});
        act.AppendRecord({2, 10.0, QStringLiteral("10%")});
        act.AppendRecord({4, -1.0, QStringLiteral("Без НДС")});
        act.AppendRecord({5, QVariant(), QStringLiteral("не указана")});
        clients.SetFieldDefs({{QStringLiteral("CodeClient"), TFieldType::String, 20},
                              {QStringLiteral("NameClient"), TFieldType::String, 500}});
        clients.CreateDataSet();
        clients.AppendRecord({QStringLiteral("190512345"), QStringLiteral("ОАО «Борисовский комбинат хлебопродуктов»")});
        clients.AppendRecord({QStringLiteral("290123456"), QStringLiteral("ООО «АгроЗерноТрейд»")});
        clients.AppendRecord({QStringLiteral("590876543"), QStringLiteral("ЗАО «Неманский маслоэкстракционный завод»")});
        // Of these tables, only the clients table is moved back to its first record after
        // appending.
        clients.First();
        branches.SetFieldDefs({{QStringLiteral("CodeClient"), TFieldType::String, 20},
                               {QStringLiteral("BranchID"), TFieldType::Integer, 0},
                               {QStringLiteral("BranchName"), TFieldType::String, 500}});
        branches.CreateDataSet();
        // Client 190512345 has two branches and 590876543 one branch with id 0, so a list filtered
        // by client sees several branches, one branch, or a zero id.
        branches.AppendRecord({QStringLiteral("190512345"), 11, QStringLiteral("Филиал «Жодинский элеватор»")});
        branches.AppendRecord({QStringLiteral("190512345"), 12, QStringLiteral("Филиал «Крупский хлебоприёмный пункт»")});
        branches.AppendRecord({QStringLiteral("290123456"), 21, QStringLiteral("Зерносклад в г. Молодечно")});
        branches.AppendRecord({QStringLiteral("590876543"), 0, QStringLiteral("Без подразделения")});
        funds.SetFieldDefs({{QStringLiteral("IdF"), TFieldType::Integer, 0}, {QStringLiteral("NameF"), TFieldType::String, 250}});
        funds.CreateDataSet();
        funds.AppendRecord({1, QStringLiteral("Собственные средства")});
        funds.AppendRecord({2, QStringLiteral("Кредитные средства банка")});
        location.SetFieldDefs({{QStringLiteral("ID"), TFieldType::Integer, 0}, {QStringLiteral("Name"), TFieldType::String, 255}});
        location.CreateDataSet();
        location.AppendRecord({1, QStringLiteral("г. Минск")});
        location.AppendRecord({2, QStringLiteral("г. Борисов")});
        data.Act = &act;
        data.TraderClients = &clients;
        data.ClientBranches = &branches;
        data.Funds = &funds;
        data.Location = &location;
    }
};

} // namespace bidtest
