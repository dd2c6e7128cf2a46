#pragma once
// One compiled calculated variable: its inputs, the expression identifiers
// bound to them, the constants among them, its built stages (whose memory is
// the variable's running state) and the fingerprint that tells whether a
// later definition computes identically, so that a rebuilt engine can keep
// the object and its state.
#include "core/variables/calc_graph.h"
#include "processing/pipeline/processors.h"
#include "shared/records/channel.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::pipeline {

// The identifiers of a calculated variable's inputs. The `vars` list of its
// first expression stage is used when it has one entry per input and every
// entry is a distinct, non-empty text that is not a reserved word; otherwise
// each identifier is derived from the input's display name ("in" and the
// position for an input the channels do not hold).
std::vector<std::string> input_identifiers(const Channel& calc, const ChannelMap& channels);

// Per input: the constant's value when the input is a constant, else absent.
std::vector<std::optional<double>> constant_inputs(const Channel& calc, const ChannelMap& channels);

// The identity of a definition as one comparable text: the id, the input ids,
// the identifiers, each stage's type and parameters (objects with their keys
// sorted, recursively) and the constant values, each field length-prefixed.
// Numbers compare by value (1 and 1.0 are equal, all NaNs are equal).
std::string definition_fingerprint(const Channel& calc, const std::vector<std::string>& identifiers,
                                   const std::vector<std::optional<double>>& constants);

class CalcEvaluator {
public:
    // Builds every stage; throws what make_processor throws.
    CalcEvaluator(const Channel& calc, std::vector<std::string> identifiers,
                  std::vector<std::optional<double>> constants, std::string fingerprint);

    const std::string& channel_id() const { return channel_id_; }
    // The routing name ("calc:" and the id).
    const std::string& name() const { return name_; }
    const std::vector<std::string>& input_ids() const { return input_ids_; }
    const std::vector<std::string>& identifiers() const { return identifiers_; }
    const std::vector<std::optional<double>>& constants() const { return constants_; }
    const std::string& fingerprint() const { return fingerprint_; }

    // The position of the first input that is not a constant: it decides the
    // output grid. Absent when every input is a constant.
    std::optional<size_t> grid_input() const { return grid_input_; }
    bool stateful() const { return stateful_; }
    void reset();

    // Runs the chain over one window: `inputs[i]` is input i's values on the
    // timestamps `t` (constants already laid out). The seed is the first
    // input. Returns the output's own timestamps and values.
    std::pair<std::vector<double>, std::vector<double>> run(std::span<const double> t,
                                                            const std::vector<std::span<const double>>& inputs);
    // The same, the values written over `out` and the working memory kept in
    // the evaluator: once its arrays have grown, a window allocates nothing.
    // Returns how many samples were dropped from the front of `t` (the
    // output's timestamps are the rest of `t`).
    size_t run_into(std::span<const double> t, std::span<const std::span<const double>> inputs,
                    std::vector<double>& out);

private:
    std::string channel_id_;
    std::string name_;
    std::vector<std::string> input_ids_;
    std::vector<std::string> identifiers_;
    std::vector<std::optional<double>> constants_;
    std::string fingerprint_;
    std::vector<ProcessorPtr> stages_;
    // Kept for run_into: the stages as plain pointers, the inputs under their
    // identifiers (only the views change per window) and the chain's arrays.
    std::vector<Processor*> stage_list_;
    InputArrays arrays_;
    ChainScratch scratch_;
    std::optional<size_t> grid_input_;
    bool stateful_ = false;
};

using CalcEvaluatorPtr = std::shared_ptr<CalcEvaluator>;

}  // namespace kelvara::pipeline
