#pragma once

#include <QString>

// The version of the program's own file (the build's version); empty for any other file.
QString GetFileVersion(const QString &fileName);
