#pragma once

// The local signing service's rule of the program INI, section [Signing]:
//   AllowRemoteCryptoServer  1 lets the signing service's address be another machine's;
//                            default 0 (the container password would cross the network in clear)
// (The same section's AvestLibrary is read by the signing core.)

class TIniFile;

struct TSigningSettings
{
    bool AllowRemoteCryptoServer = false;

    static TSigningSettings Read(const TIniFile &programIni);
    // Makes the settings the process's: the signing service's address rule.
    void Apply() const;
};
