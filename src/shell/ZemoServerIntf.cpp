/*
 * Builds the SOAP description of the trader header once, on first use: its type name, namespace,
 * the seven fields under their wire names, and a factory that makes an empty header. The
 * function-local static makes that first build happen only once, even across threads.
 */
#include "shell/ZemoServerIntf.h"

#include <memory>

const TClassInfo &TTraderHeader::staticClassInfo()
{
    static const TClassInfo info = [] {
        TClassInfo i;
        i.name = "TTraderHeader";
        i.nameSpace = ZemoServerIntfNameSpace;
        i.props = {
            soap::prop("ID_Trader", &TTraderHeader::ID_Trader),
            soap::prop("ID_Firm", &TTraderHeader::ID_Firm),
            soap::prop("ID_Naprav", &TTraderHeader::ID_Naprav),
            soap::prop("Session_ID", &TTraderHeader::Session_ID),
            soap::prop("Section_ID", &TTraderHeader::Section_ID),
            soap::prop("Role", &TTraderHeader::Role),
            soap::prop("SessionKey", &TTraderHeader::SessionKey),
        };
        i.create = [] { return std::unique_ptr<TRemotable>(std::make_unique<TTraderHeader>()); };
        return i;
    }();
    return info;
}
