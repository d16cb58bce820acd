#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/inifile/MemIniFile.h"
