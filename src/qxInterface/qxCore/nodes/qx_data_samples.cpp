// The node containers of the plain sample records and byte arrays.
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data_impl.hpp"

namespace qorvex {

template class qxDataChunk<CoreDouble>;
template class qxDataChunk<CoreInteger>;
template class qxDataChunk<CoreComplex>;
template class qxDataChunk<CoreAuxInSample>;
template class qxDataChunk<CoreDemodSample>;
template class qxDataChunk<CoreDioSample>;
template class qxDataChunk<CoreCounterSample>;
template class qxDataChunk<CoreTriggerSample>;
template class qxDataChunk<CoreImpedanceSample>;
template class qxDataChunk<CoreAsyncReply>;
template class qxDataChunk<CoreTreeChange>;
template class qxDataChunk<CoreString>;
template class qxDataChunk<std::string>;

template class qxData<CoreDouble>;
template class qxData<CoreInteger>;
template class qxData<CoreComplex>;
template class qxData<CoreAuxInSample>;
template class qxData<CoreDemodSample>;
template class qxData<CoreDioSample>;
template class qxData<CoreCounterSample>;
template class qxData<CoreTriggerSample>;
template class qxData<CoreImpedanceSample>;
template class qxData<CoreAsyncReply>;
template class qxData<CoreTreeChange>;
template class qxData<CoreString>;
template class qxData<std::string>;

}  // namespace qorvex
