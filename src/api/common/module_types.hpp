#pragma once
// Module type numbers and names, and the front end that loaded the library.
#include <string>

namespace qorvex {

inline constexpr int kFrontendC = 0;
inline constexpr int kFrontendPython = 1;

// The first call in the process wins.
void registerApiFrontend(int frontend);
// The mark, or -1 while no front end has registered.
int apiFrontend();

// "sweep" 0 ... "quantumAnalyzerModule" 13; "trigger" is the recorder except
// for the Python front end. Throws QXException "Unknown module type requested
// (<name>).".
int moduleTypeFromName(const std::string& name, int frontend);
// The first naming style; throws for numbers outside 0 to 13.
std::string moduleTypeName(int type);

}  // namespace qorvex
