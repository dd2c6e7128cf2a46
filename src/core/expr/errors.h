#pragma once
// Failures of calculated-variable definitions and evaluations. Texts are fit
// to show to the user as they are.
#include "shared/program/errors.h"

#include <string>

namespace kelvara::pipeline {

class PipelineError : public Error {
public:
    using Error::Error;
};

// The expression text is outside the grammar.
class ExpressionSyntaxError : public PipelineError {
public:
    using PipelineError::PipelineError;
};

// A definition that cannot be built: a malformed sample delay, an unknown
// stage type, a parameter that is not a number, a dependency cycle.
class DefinitionError : public PipelineError {
public:
    using PipelineError::PipelineError;
};

// Calculated variables that depend on themselves, directly or through others.
class CalcCycleError : public DefinitionError {
public:
    using DefinitionError::DefinitionError;
};

// An evaluation that failed for this window only: an unbound name, a wrong
// argument count, a logic operator on numbers.
class EvaluationError : public PipelineError {
public:
    using PipelineError::PipelineError;
};

}  // namespace kelvara::pipeline
