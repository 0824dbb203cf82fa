// Evaluators that are not built yet: each records an error naming what the
// program used and yields an empty result, so the rest of the program is
// still checked. An evaluator leaves this file when it is built; every
// evaluator is built now.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
