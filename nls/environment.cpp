#include "nls/environment.h"

std::int16_t EnvCount() { return 1; }
CountedString<255> EnvString(std::int16_t) { return {}; }
CountedString<255> ProgramPath() { return {}; }
CountedString<255> GetEnvValue(const CountedString<255>&) { return {}; }
bool FileExists(const CountedString<255>&) { return false; }
