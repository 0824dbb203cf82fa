#pragma once
// The node-property rules every client session consults to pick the value
// preprocessor of a vector set: built once per process, never destroyed.
namespace qorvex {

class NodeProps;

// The built-in rules with the Brisk waveform preprocessor registered.
const NodeProps& sessionNodeProps();

}  // namespace qorvex
