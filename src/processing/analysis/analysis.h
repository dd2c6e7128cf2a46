#pragma once
// The signal-analysis package in one include: sources and scopes, analysis
// kinds, statistics and the integral, update-rate inference, the engine
// pattern with the statistics engine, the statistics-table columns, value
// distributions and curve fits with their engines.

#include "processing/analysis/analysis_type.h"
#include "processing/analysis/column_config.h"
#include "processing/analysis/columns.h"
#include "processing/analysis/engine.h"
#include "processing/analysis/engine_base.h"
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/fingerprint.h"
#include "processing/analysis/histogram.h"
#include "processing/analysis/histogram_binning.h"
#include "processing/analysis/histogram_config.h"
#include "processing/analysis/histogram_engine.h"
#include "processing/analysis/integral.h"
#include "processing/analysis/regression.h"
#include "processing/analysis/regression_config.h"
#include "processing/analysis/regression_engine.h"
#include "processing/analysis/regression_fit.h"
#include "processing/analysis/scope.h"
#include "processing/analysis/source.h"
#include "processing/analysis/statistics.h"
#include "processing/analysis/timing.h"

// Spectra, spectrograms, their display mapping and the cursors over them.
#include "processing/analysis/color_maps.h"
#include "processing/analysis/cursors.h"
#include "processing/analysis/frequency_cursors.h"
#include "processing/analysis/peaks.h"
#include "processing/analysis/spectrogram.h"
#include "processing/analysis/spectrogram_display.h"
#include "processing/analysis/spectrogram_engine.h"
#include "processing/analysis/spectrum.h"
#include "processing/analysis/spectrum_engine.h"
