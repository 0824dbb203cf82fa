#pragma once
// Appending one received event to typed node data, one overload per element
// type (QxNode::appendData of qxData<T> calls it). Each checks the event's
// origin, stores the path and appends into the last chunk.
#include <qorvex/records.h>

#include <string>

namespace qorvex {

template <typename T>
class qxData;

struct CoreDouble;
struct CoreInteger;
struct CoreComplex;
struct CoreAuxInSample;
struct CoreDemodSample;
struct CoreDioSample;
struct CoreCounterSample;
struct CoreTriggerSample;
struct CoreImpedanceSample;
struct CoreAsyncReply;
struct CoreTreeChange;
struct CoreString;
struct CorePwaWave;
struct CoreScopeWave;
class CoreAdvisorWave;
class CoreSpectrumWave;
class CoreSweeperWave;
class CoreVectorData;
class BriskDemodulatorVectorData;
class BriskScopeVectorData;
class BriskResultLoggerVectorData;
class BriskWaveformVectorData;

void appendEventToNode(qxData<CoreDouble>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreInteger>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreComplex>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreAuxInSample>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreDemodSample>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreDioSample>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreCounterSample>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreTriggerSample>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreImpedanceSample>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreAsyncReply>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreTreeChange>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreString>& node, const QXEvent& event);
void appendEventToNode(qxData<std::string>& node, const QXEvent& event);
void appendEventToNode(qxData<CorePwaWave>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreScopeWave>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreAdvisorWave>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreSpectrumWave>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreSweeperWave>& node, const QXEvent& event);
void appendEventToNode(qxData<CoreVectorData>& node, const QXEvent& event);
void appendEventToNode(qxData<BriskDemodulatorVectorData>& node, const QXEvent& event);
void appendEventToNode(qxData<BriskScopeVectorData>& node, const QXEvent& event);
void appendEventToNode(qxData<BriskResultLoggerVectorData>& node, const QXEvent& event);
void appendEventToNode(qxData<BriskWaveformVectorData>& node, const QXEvent& event);

}  // namespace qorvex
