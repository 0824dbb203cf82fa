#pragma once
// The typed containers together with every element record they hold, for
// code that works on all element types (visitors, converters, writers).
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
