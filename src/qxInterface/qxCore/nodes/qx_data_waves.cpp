// The node containers of the wave and vector records.
#include "qxInterface/qxCore/nodes/wave_element_traits.hpp"
#include "qxInterface/qxCore/nodes/qx_data_impl.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"

namespace qorvex {

template class qxDataChunk<CorePwaWave>;
template class qxDataChunk<CoreScopeWave>;
template class qxDataChunk<CoreAdvisorWave>;
template class qxDataChunk<CoreSpectrumWave>;
template class qxDataChunk<CoreSweeperWave>;
template class qxDataChunk<CoreVectorData>;
template class qxDataChunk<BriskDemodulatorVectorData>;
template class qxDataChunk<BriskScopeVectorData>;
template class qxDataChunk<BriskResultLoggerVectorData>;
template class qxDataChunk<BriskWaveformVectorData>;

template class qxData<CorePwaWave>;
template class qxData<CoreScopeWave>;
template class qxData<CoreAdvisorWave>;
template class qxData<CoreSpectrumWave>;
template class qxData<CoreSweeperWave>;
template class qxData<CoreVectorData>;
template class qxData<BriskDemodulatorVectorData>;
template class qxData<BriskScopeVectorData>;
template class qxData<BriskResultLoggerVectorData>;
template class qxData<BriskWaveformVectorData>;

}  // namespace qorvex
