#pragma once
// The signal-analysis package in one include: sources and scopes, analysis
// kinds, statistics and the integral, update-rate inference, the engine
// pattern with the statistics engine, the statistics-table columns, value
// distributions and curve fits with their engines.
//
// The folder holds at its root what every analysis shares (sources, scopes,
// the analysis context, cursors and the engine pattern); `statistics/`
// descriptive statistics, the integral, update rates, overlays and the
// statistics table's columns; `spectral/` spectra and spectrograms with
// their colour maps, peaks and frequency cursors; `histogram/` value
// distributions; `regression/` curve fits.

#include "processing/analysis/analysis_type.h"
#include "processing/analysis/engine_base.h"
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/fingerprint.h"
#include "processing/analysis/histogram/histogram.h"
#include "processing/analysis/histogram/histogram_binning.h"
#include "processing/analysis/histogram/histogram_config.h"
#include "processing/analysis/histogram/histogram_engine.h"
#include "processing/analysis/regression/regression.h"
#include "processing/analysis/regression/regression_config.h"
#include "processing/analysis/regression/regression_engine.h"
#include "processing/analysis/regression/regression_fit.h"
#include "processing/analysis/scope.h"
#include "processing/analysis/source.h"
#include "processing/analysis/statistics/column_config.h"
#include "processing/analysis/statistics/columns.h"
#include "processing/analysis/statistics/engine.h"
#include "processing/analysis/statistics/integral.h"
#include "processing/analysis/statistics/statistics.h"
#include "processing/analysis/statistics/timing.h"

// Spectra, spectrograms, their display mapping and the cursors over them.
#include "processing/analysis/cursors.h"
#include "processing/analysis/spectral/color_maps.h"
#include "processing/analysis/spectral/frequency_cursors.h"
#include "processing/analysis/spectral/peaks.h"
#include "processing/analysis/spectral/spectrogram.h"
#include "processing/analysis/spectral/spectrogram_display.h"
#include "processing/analysis/spectral/spectrogram_engine.h"
#include "processing/analysis/spectral/spectrum.h"
#include "processing/analysis/spectral/spectrum_engine.h"
