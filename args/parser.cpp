#include "args/parser.h"

#include <cstdlib>

void ParseCommandLine(ArgEntry[], std::int16_t, ArgEntry[], std::int16_t) {}
void ParseOptionString(const CountedString<255>&, ArgEntry[], std::int16_t) {}
std::int16_t FindOption(const CountedString<255>&, const ArgEntry[], std::int16_t) { return 0; }
void ReportArgError(const CountedString<255>&) { std::exit(1); }
Int32Conversion TextToInt32(std::string_view) { return {0, 1}; }
