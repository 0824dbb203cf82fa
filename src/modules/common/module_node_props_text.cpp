// The built-in documentation of module parameters: one rules document for
// every module type, read once into node-property rules.
#include "modules/common/module_node_props_text.hpp"

namespace qorvex {

namespace {
constexpr char text[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<nodeProps xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="../../../nodes/common/resources/node_props.xsd">
  <defaultNodeRule match=".*">
    <desc lang="en">[empty]</desc>
    <unit lang="en" unit="false"/>
  </defaultNodeRule>
  <branchRule match="common">
    <desc lang="en">Parameters that every saving module shares.</desc>
    <unit lang="en" unit="false"/>
    <branchRule match="common/save">
      <desc lang="en">Parameters below save.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="common/save/save">
        <desc lang="en">Set to 1 to save the current results; reads 1 until the files are written, then 0.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="common/save/directory">
        <desc lang="en">Directory in which the results are saved.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="common/save/filename">
        <desc lang="en">Base name of the saved folders and files; path separators are removed.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="common/save/fileformat">
        <desc lang="en">File format of the saved results.</desc>
        <unit lang="en" unit="false"/>
        <option value="0">
          <desc lang="en" keyword="mat">MATLAB</desc>
        </option>
        <option value="1">
          <desc lang="en" keyword="csv">CSV</desc>
        </option>
        <option value="2">
          <desc lang="en" keyword="zview">ZView (Impedance data only)</desc>
        </option>
        <option value="3">
          <desc lang="en" keyword="sxm">SXM (Image format)</desc>
        </option>
        <option value="4">
          <desc lang="en" keyword="hdf5">HDF5</desc>
        </option>
      </leafRule>
      <leafRule match="common/save/csvseparator">
        <desc lang="en">Column separator of CSV files.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="common/save/csvlocale">
        <desc lang="en">Locale used to format numbers in CSV files.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="common/save/saveonread">
        <desc lang="en">Set to 1 to save the results each time they are read.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
  </branchRule>
  <branchRule match="multiDeviceSyncModule">
    <desc lang="en">Multi-device synchronisation module.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="multiDeviceSyncModule/devices">
      <desc lang="en">Defines which instruments should be included in the synchronization. Expects a comma-separated list of devices in the order the devices are connected.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="multiDeviceSyncModule/group">
      <desc lang="en">Defines in which synchronization group should be accessed by the module.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="multiDeviceSyncModule/message">
      <desc lang="en">Status message of the module.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="multiDeviceSyncModule/phasesync">
      <desc lang="en">Set to 1 to reset the phases of all oscillators on all of the synchronized devices.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="multiDeviceSyncModule/recover">
      <desc lang="en">Set to 1 to resynchronize the device group if the synchronization has been lost.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="multiDeviceSyncModule/start">
      <desc lang="en">Set to true to start the synchronization process.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="multiDeviceSyncModule/status">
      <desc lang="en">Status of the synchronization process.</desc>
      <unit lang="en" unit="false"/>
      <option value="-1">
        <desc lang="en">error</desc>
      </option>
      <option value="0">
        <desc lang="en">idle</desc>
      </option>
      <option value="1">
        <desc lang="en">synchronization in progress</desc>
      </option>
      <option value="2">
        <desc lang="en">successful synchronization</desc>
      </option>
    </leafRule>
  </branchRule>
  <branchRule match="awgModule">
    <desc lang="en">AWG module: compiles and uploads sequencer programs.</desc>
    <unit lang="en" unit="false"/>
    <branchRule match="awgModule/awg">
      <desc lang="en">Parameters below awg.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="awgModule/awg/enable">
        <desc lang="en">Enables the AWG sequencer after a successful upload.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="awgModule/compiler">
      <desc lang="en">Parameters below compiler.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="awgModule/compiler/start">
        <desc lang="en">Set to 1 to compile the sequencer program.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/compiler/sourcefile">
        <desc lang="en">File name of the sequencer program to compile.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/compiler/sourcestring">
        <desc lang="en">Sequencer program text to compile.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/compiler/upload">
        <desc lang="en">Set to 1 to upload the program automatically after compiling.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/compiler/waveforms">
        <desc lang="en">Semicolon-separated list of waveform files used by the program.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/compiler/status">
        <desc lang="en">Status of the compiler.</desc>
        <unit lang="en" unit="false"/>
        <option value="-1">
          <desc lang="en">Idle</desc>
        </option>
        <option value="0">
          <desc lang="en">Success</desc>
        </option>
        <option value="1">
          <desc lang="en">Failed</desc>
        </option>
        <option value="2">
          <desc lang="en">Completed with warnings</desc>
        </option>
      </leafRule>
      <leafRule match="awgModule/compiler/statusstring">
        <desc lang="en">Messages of the compiler.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="awgModule/elf">
      <desc lang="en">Parameters below elf.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="awgModule/elf/upload">
        <desc lang="en">Set to 1 to upload the compiled program.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/elf/file">
        <desc lang="en">File name of the compiled program.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/elf/status">
        <desc lang="en">Status of the upload.</desc>
        <unit lang="en" unit="false"/>
        <option value="-1">
          <desc lang="en">Idle</desc>
        </option>
        <option value="0">
          <desc lang="en">Success</desc>
        </option>
        <option value="1">
          <desc lang="en">Failed</desc>
        </option>
        <option value="2">
          <desc lang="en">Upload in progress</desc>
        </option>
      </leafRule>
      <leafRule match="awgModule/elf/checksum">
        <desc lang="en">Checksum of the uploaded program.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="awgModule/mds">
      <desc lang="en">Parameters below mds.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="awgModule/mds/enable">
        <desc lang="en">Enables the synchronised start of the devices of a multi-device group.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="awgModule/mds/group">
        <desc lang="en">Index of the multi-device group.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <leafRule match="awgModule/device">
      <desc lang="en">Device whose AWG is programmed.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="awgModule/index">
      <desc lang="en">Index of the AWG core.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="awgModule/sequencertype">
      <desc lang="en">Type of the sequencer to compile for.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="auto-detect">Detect the sequencer type</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="qa">Quantum analyzer sequencer</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="sg">Signal generator sequencer</desc>
      </option>
    </leafRule>
    <leafRule match="awgModule/directory">
      <desc lang="en">Base directory of the AWG files.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="awgModule/progress">
      <desc lang="en">Progress of the upload, 0 to 1.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="deviceSettings">
    <desc lang="en">Device settings module: saves and loads instrument settings.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="deviceSettings/device">
      <desc lang="en">Comma-separated list of the devices whose settings are saved or loaded.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="deviceSettings/path">
      <desc lang="en">Directory of the settings files.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="deviceSettings/filename">
      <desc lang="en">Name of the settings file.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="deviceSettings/command">
      <desc lang="en">Command to execute: save, load or read.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="deviceSettings/throwonerror">
      <desc lang="en">Set to 1 to report a failed command as an error.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="deviceSettings/errortext">
      <desc lang="en">Message of the last failed command.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="deviceSettings/finished">
      <desc lang="en">1 when the last command has finished.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="saveEngine">
    <desc lang="en">Save engine module: writes queued batches of node data into numbered stream folders.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="saveEngine/savedbytes">
      <desc lang="en">Bytes saved in the current stream folder.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="saveEngine/queuedchunks">
      <desc lang="en">Chunks waiting to be written.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="saveEngine/fileformat">
      <desc lang="en">File format of the last batch: 0 MAT, 1 CSV, 2 ZView, 3 SXM, 4 HDF5.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="saveEngine/directory">
      <desc lang="en">The current stream folder.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="impedanceModule">
    <desc lang="en">Impedance module: compensates the impedance analyser.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="impedanceModule/directory">
      <desc lang="en">Directory of the compensation files.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/calibrate">
      <desc lang="en">Set to 1 to start the compensation.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/device">
      <desc lang="en">Device to compensate.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/step">
      <desc lang="en">Compensation step to perform.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="first_load">First load</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="second_load">Second load</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="third_load">Third load</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="fourth_load">Fourth load</desc>
      </option>
    </leafRule>
    <leafRule match="impedanceModule/mode">
      <desc lang="en">Compensation sequence.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="none">No compensation</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="short">Short</desc>
      </option>
      <option value="4">
        <desc lang="en" keyword="load">Load</desc>
      </option>
      <option value="5">
        <desc lang="en" keyword="short_load">Short and load</desc>
      </option>
      <option value="8">
        <desc lang="en" keyword="load_load_load">Three loads</desc>
      </option>
    </leafRule>
    <leafRule match="impedanceModule/status">
      <desc lang="en">Bit mask of the compensation steps performed.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <branchRule match="impedanceModule/loads">
      <desc lang="en">Parameters below loads.</desc>
      <unit lang="en" unit="false"/>
      <branchRule match="impedanceModule/loads/0">
        <desc lang="en">Parameters below loads/0.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="impedanceModule/loads/0/r">
          <desc lang="en">Resistance of load 0.</desc>
          <unit lang="en" unit="true">Ohm</unit>
        </leafRule>
        <leafRule match="impedanceModule/loads/0/c">
          <desc lang="en">Capacitance of load 0.</desc>
          <unit lang="en" unit="true">F</unit>
        </leafRule>
      </branchRule>
      <branchRule match="impedanceModule/loads/1">
        <desc lang="en">Parameters below loads/1.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="impedanceModule/loads/1/r">
          <desc lang="en">Resistance of load 1.</desc>
          <unit lang="en" unit="true">Ohm</unit>
        </leafRule>
        <leafRule match="impedanceModule/loads/1/c">
          <desc lang="en">Capacitance of load 1.</desc>
          <unit lang="en" unit="true">F</unit>
        </leafRule>
      </branchRule>
      <branchRule match="impedanceModule/loads/2">
        <desc lang="en">Parameters below loads/2.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="impedanceModule/loads/2/r">
          <desc lang="en">Resistance of load 2.</desc>
          <unit lang="en" unit="true">Ohm</unit>
        </leafRule>
        <leafRule match="impedanceModule/loads/2/c">
          <desc lang="en">Capacitance of load 2.</desc>
          <unit lang="en" unit="true">F</unit>
        </leafRule>
      </branchRule>
      <branchRule match="impedanceModule/loads/3">
        <desc lang="en">Parameters below loads/3.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="impedanceModule/loads/3/r">
          <desc lang="en">Resistance of load 3.</desc>
          <unit lang="en" unit="true">Ohm</unit>
        </leafRule>
        <leafRule match="impedanceModule/loads/3/c">
          <desc lang="en">Capacitance of load 3.</desc>
          <unit lang="en" unit="true">F</unit>
        </leafRule>
      </branchRule>
    </branchRule>
    <branchRule match="impedanceModule/freq">
      <desc lang="en">Parameters below freq.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="impedanceModule/freq/start">
        <desc lang="en">Start frequency of the compensation.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="impedanceModule/freq/stop">
        <desc lang="en">Stop frequency of the compensation.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="impedanceModule/freq/samplecount">
        <desc lang="en">Number of frequency points of the compensation.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <leafRule match="impedanceModule/highimpedanceload">
      <desc lang="en">Set to 1 when the load has a high impedance.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/openstep">
      <desc lang="en">Set to 1 to include an open step.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/expectedstatus">
      <desc lang="en">Bit mask of the steps that the compensation sequence needs.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/message">
      <desc lang="en">Status message of the compensation.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/comment">
      <desc lang="en">Comment stored with the compensation.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/validation">
      <desc lang="en">Set to 1 to validate the compensation.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/precision">
      <desc lang="en">Precision of the compensation measurement.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="standard">Standard</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="high">High</desc>
      </option>
    </leafRule>
    <leafRule match="impedanceModule/todevice">
      <desc lang="en">Set to 1 to write the compensation to the device.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/progress">
      <desc lang="en">Progress of the compensation, 0 to 1.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/filename">
      <desc lang="en">Name of the compensation file.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/path">
      <desc lang="en">Directory of the compensation file.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/save">
      <desc lang="en">Set to 1 to save the compensation to a file.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="impedanceModule/load">
      <desc lang="en">Set to 1 to load a compensation from a file.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="pidAdvisor">
    <desc lang="en">PID advisor: models and tunes PID controllers.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="pidAdvisor/calculate">
      <desc lang="en">Set to 1 to calculate the advised controller.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/response">
      <desc lang="en">Set to 1 to calculate the response of the current settings.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/todevice">
      <desc lang="en">Set to 1 to write the advised settings to the device.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <branchRule match="pidAdvisor/pid">
      <desc lang="en">Parameters below pid.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="pidAdvisor/pid/p">
        <desc lang="en">Proportional gain.</desc>
        <unit lang="en" unit="true">Output Unit / Input Unit</unit>
      </leafRule>
      <leafRule match="pidAdvisor/pid/i">
        <desc lang="en">Integral gain.</desc>
        <unit lang="en" unit="true">Output Unit / (Input Unit . s)</unit>
      </leafRule>
      <leafRule match="pidAdvisor/pid/d">
        <desc lang="en">Derivative gain.</desc>
        <unit lang="en" unit="true">(Output Unit . s) / Input Unit</unit>
      </leafRule>
      <leafRule match="pidAdvisor/pid/dlimittimeconstant">
        <desc lang="en">Time constant of the derivative filter.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="pidAdvisor/pid/autobw">
        <desc lang="en">Set to 1 to adjust the demodulator bandwidth automatically.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/pid/autolimit">
        <desc lang="en">Set to 1 to adjust the output limits automatically.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/pid/mode">
        <desc lang="en">Controller mode.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/pid/rate">
        <desc lang="en">Update rate of the controller.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="pidAdvisor/pid/targetbw">
        <desc lang="en">Target bandwidth of the closed loop.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="pidAdvisor/pid/type">
        <desc lang="en">Controller type (P, I, PI, PID ...).</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="pidAdvisor/demod">
      <desc lang="en">Parameters below demod.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="pidAdvisor/demod/harmonic">
        <desc lang="en">Harmonic of the demodulator.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/demod/order">
        <desc lang="en">Filter order of the demodulator.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/demod/timeconstant">
        <desc lang="en">Time constant of the demodulator.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
    </branchRule>
    <branchRule match="pidAdvisor/display">
      <desc lang="en">Parameters below display.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="pidAdvisor/display/freqstart">
        <desc lang="en">Start frequency of the displayed Bode plot.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="pidAdvisor/display/freqstop">
        <desc lang="en">Stop frequency of the displayed Bode plot.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="pidAdvisor/display/timestart">
        <desc lang="en">Start time of the displayed step response.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="pidAdvisor/display/timestop">
        <desc lang="en">Stop time of the displayed step response.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
    </branchRule>
    <branchRule match="pidAdvisor/dut">
      <desc lang="en">Parameters below dut.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="pidAdvisor/dut/bw">
        <desc lang="en">Bandwidth of the device under test.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="pidAdvisor/dut/damping">
        <desc lang="en">Damping of the device under test.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/dut/delay">
        <desc lang="en">Delay of the device under test.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="pidAdvisor/dut/fcenter">
        <desc lang="en">Centre frequency of the device under test.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="pidAdvisor/dut/gain">
        <desc lang="en">Gain of the device under test.</desc>
        <unit lang="en" unit="true">Depends on Input, Output, and DUT model</unit>
      </leafRule>
      <leafRule match="pidAdvisor/dut/q">
        <desc lang="en">Quality factor of the device under test.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/dut/source">
        <desc lang="en">Model of the device under test.</desc>
        <unit lang="en" unit="false"/>
        <option value="1">
          <desc lang="en" keyword="low_pass_1st_order">Low-pass filter of first order</desc>
        </option>
        <option value="2">
          <desc lang="en" keyword="low_pass_2nd_order">Low-pass filter of second order</desc>
        </option>
        <option value="3">
          <desc lang="en" keyword="resonator_frequency">Resonator frequency</desc>
        </option>
        <option value="4">
          <desc lang="en" keyword="internal_pll">Internal PLL</desc>
        </option>
        <option value="5">
          <desc lang="en" keyword="vco">Voltage-controlled oscillator</desc>
        </option>
        <option value="6">
          <desc lang="en" keyword="resonator_amplitude">Resonator amplitude</desc>
        </option>
      </leafRule>
    </branchRule>
    <leafRule match="pidAdvisor/advancedmode">
      <desc lang="en">Set to 1 to choose the controller settings by hand.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/auto">
      <desc lang="en">Set to 1 to recalculate after every change.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/device">
      <desc lang="en">Device of the controller.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/index">
      <desc lang="en">Index of the controller.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/targetbw">
      <desc lang="en">Target bandwidth of the closed loop.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <branchRule match="pidAdvisor/tf">
      <desc lang="en">Parameters below tf.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="pidAdvisor/tf/closedloop">
        <desc lang="en">Set to 1 to show the closed-loop transfer function.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/tf/input">
        <desc lang="en">Input of the shown transfer function.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/tf/output">
        <desc lang="en">Output of the shown transfer function.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <leafRule match="pidAdvisor/tune">
      <desc lang="en">Set to 1 to tune the controller on the device.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <branchRule match="pidAdvisor/tuner">
      <desc lang="en">Parameters below tuner.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="pidAdvisor/tuner/mode">
        <desc lang="en">Bit mask of the controller gains that are tuned.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="pidAdvisor/tuner/averagetime">
        <desc lang="en">Averaging time of each tuning step.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
    </branchRule>
    <leafRule match="pidAdvisor/bode">
      <desc lang="en">Bode plot of the modelled loop.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/bw">
      <desc lang="en">Bandwidth of the modelled closed loop.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pidAdvisor/impulse">
      <desc lang="en">Impulse response of the modelled loop.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/pm">
      <desc lang="en">Phase margin of the modelled loop.</desc>
      <unit lang="en" unit="true">deg</unit>
    </leafRule>
    <leafRule match="pidAdvisor/pmfreq">
      <desc lang="en">Frequency of the phase margin.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pidAdvisor/progress">
      <desc lang="en">Progress of the calculation, 0 to 1.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/stable">
      <desc lang="en">1 when the modelled loop is stable.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/step">
      <desc lang="en">Step response of the modelled loop.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pidAdvisor/targetfail">
      <desc lang="en">1 when the target bandwidth cannot be reached.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="pllAdvisor">
    <desc lang="en">PLL advisor: advises and models the settings of a phase-locked loop.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="pllAdvisor/p">
      <desc lang="en">Proportional gain of the PLL controller.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/i">
      <desc lang="en">Integral gain of the PLL controller.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/d">
      <desc lang="en">Derivative gain of the PLL controller.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/targetbw">
      <desc lang="en">Target closed-loop bandwidth of the PLL.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pllAdvisor/demodbw">
      <desc lang="en">3 dB bandwidth of the demodulator filter.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pllAdvisor/center">
      <desc lang="en">Centre frequency of the PLL.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pllAdvisor/order">
      <desc lang="en">Order of the demodulator filter (1 to 8).</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/rate">
      <desc lang="en">Sample rate of the PLL loop, snapped to 14062500 Sa/s divided by a power of two.</desc>
      <unit lang="en" unit="true">1/s</unit>
    </leafRule>
    <leafRule match="pllAdvisor/pllbw">
      <desc lang="en">Closed-loop 3 dB bandwidth of the modelled loop.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pllAdvisor/pm">
      <desc lang="en">Phase margin of the modelled loop, taken where the closed-loop magnitude first falls below 1.</desc>
      <unit lang="en" unit="true">deg</unit>
    </leafRule>
    <leafRule match="pllAdvisor/pmfreq">
      <desc lang="en">Frequency at which the phase margin is taken.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="pllAdvisor/calculate">
      <desc lang="en">Set to 1 to advise demodulator bandwidth, rate and gains for the target bandwidth; reads 0 when done.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/targetfail">
      <desc lang="en">1 when the target bandwidth is above the modelled bandwidth.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/bode">
      <desc lang="en">Closed-loop frequency response of the modelled loop: frequency grid, real and imaginary part.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/mode">
      <desc lang="en">Stored only; no effect on the advice.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/q">
      <desc lang="en">Stored only; no effect on the advice.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="pllAdvisor/stable">
      <desc lang="en">1 when the phase margin is at least 60 degrees.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="scopeModule">
    <desc lang="en">Scope module: averages and transforms scope shots.</desc>
    <unit lang="en" unit="false"/>
    <branchRule match="scopeModule/averager">
      <desc lang="en">Parameters below averager.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="scopeModule/averager/restart">
        <desc lang="en">Set to 1 to restart the averaging.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="scopeModule/averager/weight">
        <desc lang="en">Weight of the exponential moving average.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="scopeModule/averager/resamplingmode">
        <desc lang="en">Interpolation used when scope shots are resampled.</desc>
        <unit lang="en" unit="false"/>
        <option value="0">
          <desc lang="en" keyword="linear">Linear interpolation</desc>
        </option>
        <option value="1">
          <desc lang="en" keyword="pchip">Piecewise cubic Hermite interpolation</desc>
        </option>
      </leafRule>
    </branchRule>
    <branchRule match="scopeModule/fft">
      <desc lang="en">Parameters below fft.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="scopeModule/fft/power">
        <desc lang="en">Set to 1 to calculate the power spectrum.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="scopeModule/fft/spectraldensity">
        <desc lang="en">Set to 1 to calculate the spectral density.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="scopeModule/fft/window">
        <desc lang="en">Window function of the FFT.</desc>
        <unit lang="en" unit="false"/>
        <option value="0">
          <desc lang="en" keyword="rectangular">Rectangular</desc>
        </option>
        <option value="1">
          <desc lang="en" keyword="hann">Hann</desc>
        </option>
        <option value="2">
          <desc lang="en" keyword="hamming">Hamming</desc>
        </option>
        <option value="3">
          <desc lang="en" keyword="blackman_harris">Blackman Harris</desc>
        </option>
        <option value="16">
          <desc lang="en" keyword="exponential">Exponential (ring-down)</desc>
        </option>
        <option value="17">
          <desc lang="en" keyword="cos">Cosine (ring-down)</desc>
        </option>
        <option value="18">
          <desc lang="en" keyword="cos_squared">Cosine squared (ring-down)</desc>
        </option>
      </leafRule>
    </branchRule>
    <leafRule match="scopeModule/clearhistory">
      <desc lang="en">Set to 1 to clear the result history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="scopeModule/externalscaling">
      <desc lang="en">Scaling applied to the scope data.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="scopeModule/historylength">
      <desc lang="en">Number of results kept in the history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="scopeModule/lastreplace">
      <desc lang="en">Set to 1 to replace the last result instead of appending.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="scopeModule/mode">
      <desc lang="en">Processing of the scope shots.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="passthrough">Pass-through</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="exp_moving_average">Exponential moving average</desc>
      </option>
      <option value="2">
        <desc lang="en">Reserved</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="fft">FFT</desc>
      </option>
    </leafRule>
    <leafRule match="scopeModule/error">
      <desc lang="en">1 when the scope data could not be processed.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="scopeModule/records">
      <desc lang="en">Number of scope records received.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="sweep">
    <desc lang="en">Sweeper module: sweeps a node over a grid and records the response.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="sweep/device">
      <desc lang="en">Device whose node is swept.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/gridnode">
      <desc lang="en">Node that is swept, such as an oscillator frequency.</desc>
      <unit lang="en" unit="true">Node</unit>
    </leafRule>
    <leafRule match="sweep/awgcontrol">
      <desc lang="en">Set to 1 to let the AWG control the sweep.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/start">
      <desc lang="en">Start value of the sweep.</desc>
      <unit lang="en" unit="true">Many</unit>
    </leafRule>
    <leafRule match="sweep/stop">
      <desc lang="en">Stop value of the sweep.</desc>
      <unit lang="en" unit="true">Many</unit>
    </leafRule>
    <leafRule match="sweep/samplecount">
      <desc lang="en">Number of sweep points.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/endless">
      <desc lang="en">Set to 1 to sweep again and again.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/remainingtime">
      <desc lang="en">Estimated time until the sweep ends.</desc>
      <unit lang="en" unit="true">Seconds</unit>
    </leafRule>
    <branchRule match="sweep/averaging">
      <desc lang="en">Parameters below averaging.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="sweep/averaging/sample">
        <desc lang="en">Minimum number of samples averaged per point.</desc>
        <unit lang="en" unit="true">Samples</unit>
      </leafRule>
      <leafRule match="sweep/averaging/tc">
        <desc lang="en">Minimum averaging time per point, in time constants.</desc>
        <unit lang="en" unit="true">TC</unit>
      </leafRule>
      <leafRule match="sweep/averaging/time">
        <desc lang="en">Minimum averaging time per point.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
    </branchRule>
    <branchRule match="sweep/settling">
      <desc lang="en">Parameters below settling.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="sweep/settling/time">
        <desc lang="en">Minimum settling time per point.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="sweep/settling/inaccuracy">
        <desc lang="en">Residual of a step response after the settling time.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="sweep/settling/tc">
        <desc lang="en">Minimum settling time per point, in time constants.</desc>
        <unit lang="en" unit="true">TC</unit>
      </leafRule>
    </branchRule>
    <leafRule match="sweep/bandwidthcontrol">
      <desc lang="en">How the demodulator bandwidth is chosen per point.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="manual">Manual</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="fixed">Fixed</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="auto">Automatic</desc>
      </option>
    </leafRule>
    <leafRule match="sweep/bandwidthoverlap">
      <desc lang="en">Set to 1 to let the filter bandwidths of neighbouring points overlap.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/bandwidth">
      <desc lang="en">Demodulator bandwidth of the fixed bandwidth control.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="sweep/order">
      <desc lang="en">Demodulator filter order.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/maxbandwidth">
      <desc lang="en">Largest bandwidth of the automatic bandwidth control.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="sweep/omegasuppression">
      <desc lang="en">Suppression of the omega and 2-omega components.</desc>
      <unit lang="en" unit="true">dB</unit>
    </leafRule>
    <leafRule match="sweep/loopcount">
      <desc lang="en">Number of sweeps.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/phaseunwrap">
      <desc lang="en">Set to 1 to unwrap the phase.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/sincfilter">
      <desc lang="en">Set to 1 to use the sinc filter below 50 Hz.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/filtermode">
      <desc lang="en">Filter mode.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="application">Application mode</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="advanced">Advanced mode</desc>
      </option>
    </leafRule>
    <leafRule match="sweep/scan">
      <desc lang="en">Order in which the points are swept.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="sequential">Sequential</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="binary">Binary</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="bidirectional">Bidirectional</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="reverse">Reverse</desc>
      </option>
    </leafRule>
    <leafRule match="sweep/xmapping">
      <desc lang="en">Spacing of the sweep points.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="linear">Linear</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="log">Logarithmic</desc>
      </option>
    </leafRule>
    <leafRule match="sweep/historylength">
      <desc lang="en">Number of sweeps kept in the history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="sweep/clearhistory">
      <desc lang="en">Set to 1 to clear the sweep history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="dataAcquisitionModule">
    <desc lang="en">Data acquisition module: records triggered data of subscribed nodes.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="dataAcquisitionModule/clearhistory">
      <desc lang="en">Set to 1 to clear the result history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/duration">
      <desc lang="en">Duration of one recorded result.</desc>
      <unit lang="en" unit="true">Seconds</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/findlevel">
      <desc lang="en">Set to 1 to find the trigger level from the recent data.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/forcetrigger">
      <desc lang="en">Set to 1 to force a trigger.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <branchRule match="dataAcquisitionModule/spectrum">
      <desc lang="en">Parameters below spectrum.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="dataAcquisitionModule/spectrum/autobandwidth">
        <desc lang="en">Set to 1 to adjust the frequency span to the demodulator bandwidth.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/spectrum/enable">
        <desc lang="en">Set to 1 to calculate spectra of the recorded data.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/spectrum/frequencyspan">
        <desc lang="en">Frequency span of the spectra.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/spectrum/overlapped">
        <desc lang="en">Set to 1 to calculate overlapping spectra.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="dataAcquisitionModule/eventcount">
      <desc lang="en">Parameters below eventcount.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="dataAcquisitionModule/eventcount/mode">
        <desc lang="en">How counter events trigger.</desc>
        <unit lang="en" unit="false"/>
        <option value="0">
          <desc lang="en" keyword="every_sample">Every sample</desc>
        </option>
        <option value="1">
          <desc lang="en" keyword="incrementing_counter">Incrementing counter</desc>
        </option>
      </leafRule>
    </branchRule>
    <branchRule match="dataAcquisitionModule/fft">
      <desc lang="en">Parameters below fft.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="dataAcquisitionModule/fft/absolute">
        <desc lang="en">Set to 1 to show absolute frequencies.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/fft/window">
        <desc lang="en">Window function of the FFT.</desc>
        <unit lang="en" unit="false"/>
        <option value="0">
          <desc lang="en" keyword="rectangular">Rectangular</desc>
        </option>
        <option value="1">
          <desc lang="en" keyword="hann">Hann</desc>
        </option>
        <option value="2">
          <desc lang="en" keyword="hamming">Hamming</desc>
        </option>
        <option value="3">
          <desc lang="en" keyword="blackman_harris">Blackman Harris</desc>
        </option>
        <option value="16">
          <desc lang="en" keyword="exponential">Exponential (ring-down)</desc>
        </option>
        <option value="17">
          <desc lang="en" keyword="cos">Cosine (ring-down)</desc>
        </option>
        <option value="18">
          <desc lang="en" keyword="cos_squared">Cosine squared (ring-down)</desc>
        </option>
      </leafRule>
    </branchRule>
    <branchRule match="dataAcquisitionModule/grid">
      <desc lang="en">Parameters below grid.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="dataAcquisitionModule/grid/cols">
        <desc lang="en">Number of grid columns.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/direction">
        <desc lang="en">Direction in which grid rows are filled.</desc>
        <unit lang="en" unit="false"/>
        <option value="0">
          <desc lang="en" keyword="forward">Forward</desc>
        </option>
        <option value="1">
          <desc lang="en" keyword="reverse">Reverse</desc>
        </option>
        <option value="2">
          <desc lang="en" keyword="bidirectional">Bidirectional</desc>
        </option>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/mode">
        <desc lang="en">How samples are placed into the grid.</desc>
        <unit lang="en" unit="false"/>
        <option value="1">
          <desc lang="en" keyword="nearest">Nearest sample</desc>
        </option>
        <option value="2">
          <desc lang="en" keyword="linear">Linear interpolation</desc>
        </option>
        <option value="4">
          <desc lang="en">Exact</desc>
        </option>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/overwrite">
        <desc lang="en">Set to 1 to overwrite the grid after each row set.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/repetitions">
        <desc lang="en">Number of grids averaged.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/rowrepetition">
        <desc lang="en">Set to 1 to average each row instead of the whole grid.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/rows">
        <desc lang="en">Number of grid rows.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/grid/waterfall">
        <desc lang="en">Set to 1 to shift new rows in as a waterfall.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="dataAcquisitionModule/holdoff">
      <desc lang="en">Parameters below holdoff.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="dataAcquisitionModule/holdoff/count">
        <desc lang="en">Number of triggers skipped after a trigger.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="dataAcquisitionModule/holdoff/time">
        <desc lang="en">Hold-off time after a trigger.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
    </branchRule>
    <branchRule match="dataAcquisitionModule/pulse">
      <desc lang="en">Parameters below pulse.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="dataAcquisitionModule/pulse/max">
        <desc lang="en">Longest pulse accepted by the pulse trigger.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="dataAcquisitionModule/pulse/min">
        <desc lang="en">Shortest pulse accepted by the pulse trigger.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
    </branchRule>
    <leafRule match="dataAcquisitionModule/awgcontrol">
      <desc lang="en">Set to 1 to let the AWG control the acquisition.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/bandwidth">
      <desc lang="en">Bandwidth of the trigger filter.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/bitmask">
      <desc lang="en">Bit mask of the digital trigger.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/bits">
      <desc lang="en">Bits of the digital trigger.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/count">
      <desc lang="en">Number of triggers to record.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/delay">
      <desc lang="en">Time of the trigger relative to the start of the result.</desc>
      <unit lang="en" unit="true">Seconds</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/device">
      <desc lang="en">Device whose data are recorded.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/edge">
      <desc lang="en">Trigger edge.</desc>
      <unit lang="en" unit="false"/>
      <option value="1">
        <desc lang="en" keyword="rising">Rising</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="falling">Falling</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="both">Both</desc>
      </option>
    </leafRule>
    <leafRule match="dataAcquisitionModule/enable">
      <desc lang="en">Set to 1 to enable the acquisition.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/endless">
      <desc lang="en">Set to 1 to record without end.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/flags">
      <desc lang="en">Record flags.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/historylength">
      <desc lang="en">Number of results kept in the history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/hysteresis">
      <desc lang="en">Hysteresis of the trigger level.</desc>
      <unit lang="en" unit="true">Many</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/level">
      <desc lang="en">Trigger level.</desc>
      <unit lang="en" unit="true">Many</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/preview">
      <desc lang="en">Set to 1 to deliver partial results.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/refreshrate">
      <desc lang="en">Rate at which partial results are delivered.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/triggernode">
      <desc lang="en">Node and signal that trigger the acquisition.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/type">
      <desc lang="en">Trigger type.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="continuous">Continuous</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="analog_edge_trigger">Analog edge trigger</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="digital_trigger">Digital trigger</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="analog_pulse_trigger">Analog pulse trigger</desc>
      </option>
      <option value="4">
        <desc lang="en" keyword="analog_tracking_trigger">Analog tracking trigger</desc>
      </option>
      <option value="5">
        <desc lang="en" keyword="change_trigger">Change trigger</desc>
      </option>
      <option value="6">
        <desc lang="en" keyword="hardware_trigger">Hardware trigger</desc>
      </option>
      <option value="7">
        <desc lang="en" keyword="pulse_tracking_trigger">Pulse tracking trigger</desc>
      </option>
      <option value="8">
        <desc lang="en" keyword="event_count_trigger">Event count trigger</desc>
      </option>
    </leafRule>
    <leafRule match="dataAcquisitionModule/buffercount">
      <desc lang="en">Number of buffers in use.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="dataAcquisitionModule/buffersize">
      <desc lang="en">Length of the data buffer.</desc>
      <unit lang="en" unit="true">Seconds</unit>
    </leafRule>
    <leafRule match="dataAcquisitionModule/triggered">
      <desc lang="en">1 when the acquisition has triggered.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="precompensationAdvisor">
    <desc lang="en">Precompensation advisor: models the output compensation filters.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="precompensationAdvisor/samplingfreq">
      <desc lang="en">Sampling frequency for the simulation (read-only). The value comes from the /device/system/clocks/sampleclock/freq node if available. Default is 2.4 GHz.</desc>
      <unit lang="en" unit="true">Hz</unit>
    </leafRule>
    <leafRule match="precompensationAdvisor/device">
      <desc lang="en">Device string defining the device on which the compensation is performed.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <branchRule match="precompensationAdvisor/bounces">
      <desc lang="en">Parameters below bounces.</desc>
      <unit lang="en" unit="false"/>
      <branchRule match="precompensationAdvisor/bounces/([0-9]+)">
        <desc lang="en">Parameters below bounces/&lt;n&gt;.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="precompensationAdvisor/bounces/([0-9]+)/enable">
          <desc lang="en">Enable the bounce compensation filter.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/bounces/([0-9]+)/amplitude">
          <desc lang="en">Amplitude of the bounce compensation filter.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/bounces/([0-9]+)/delay">
          <desc lang="en">Delay between original signal and the bounce echo.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
      </branchRule>
    </branchRule>
    <branchRule match="precompensationAdvisor/exponentials">
      <desc lang="en">Parameters below exponentials.</desc>
      <unit lang="en" unit="false"/>
      <branchRule match="precompensationAdvisor/exponentials/([0-9]+)">
        <desc lang="en">Parameters below exponentials/&lt;n&gt;.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="precompensationAdvisor/exponentials/([0-9]+)/enable">
          <desc lang="en">Enable the exponential filter.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/exponentials/([0-9]+)/amplitude">
          <desc lang="en">Amplitude of the exponential filter.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/exponentials/([0-9]+)/timeconstant">
          <desc lang="en">Time constant (tau) of the exponential filter.</desc>
          <unit lang="en" unit="true">Seconds</unit>
        </leafRule>
      </branchRule>
    </branchRule>
    <branchRule match="precompensationAdvisor/highpass">
      <desc lang="en">Parameters below highpass.</desc>
      <unit lang="en" unit="false"/>
      <branchRule match="precompensationAdvisor/highpass/([0-9]+)">
        <desc lang="en">Parameters below highpass/&lt;n&gt;.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="precompensationAdvisor/highpass/([0-9]+)/enable">
          <desc lang="en">Enable the high-pass compensation filter.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/highpass/([0-9]+)/timeconstant">
          <desc lang="en">Time constant (tau) of the high-pass compensation filter.</desc>
          <unit lang="en" unit="true">Seconds</unit>
        </leafRule>
      </branchRule>
    </branchRule>
    <branchRule match="precompensationAdvisor/fir">
      <desc lang="en">Parameters below fir.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="precompensationAdvisor/fir/enable">
        <desc lang="en">Enable the FIR filter.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="precompensationAdvisor/fir/coefficients">
        <desc lang="en">Vector of FIR filter coefficients. Maximum length 40 elements. The first 8 coefficients are applied to 8 individual samples, whereas the following 32 Coefficients are applied to two consecutive samples each.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="precompensationAdvisor/latency">
      <desc lang="en">Parameters below latency.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="precompensationAdvisor/latency/enable">
        <desc lang="en">Enable latency simulation for the calculated waves.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="precompensationAdvisor/latency/value">
        <desc lang="en">Total delay of the output signal accumulated by all filter stages (read-only).</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
    <branchRule match="precompensationAdvisor/wave">
      <desc lang="en">Parameters below wave.</desc>
      <unit lang="en" unit="false"/>
      <branchRule match="precompensationAdvisor/wave/input">
        <desc lang="en">Parameters below wave/input.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="precompensationAdvisor/wave/input/length">
          <desc lang="en">Number of points in the simulated wave.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/source">
          <desc lang="en">Type of wave used for the simulation.</desc>
          <unit lang="en" unit="false"/>
          <option value="0">
            <desc lang="en" keyword="step">Step function</desc>
          </option>
          <option value="1">
            <desc lang="en" keyword="impulse">Pulse</desc>
          </option>
          <option value="2">
            <desc lang="en" keyword="nodes">Load AWG with the wave specified by the &quot;waveindex&quot; and &quot;awgindex&quot; nodes.</desc>
          </option>
          <option value="3">
            <desc lang="en" keyword="manual">Manually loaded wave through the /inputvector node.</desc>
          </option>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/awgindex">
          <desc lang="en">Defines with which AWG output the module is associated. This is used for loading an AWG wave as the source.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/waveindex">
          <desc lang="en">Determines which AWG wave is loaded from the the AWG output. Internally, all AWG sequencer waves are indexed and stored. With this specifier, the respective AWG wave is loaded into the Simulation.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/inputvector">
          <desc lang="en">Node to upload a vector of amplitude data used as a signal source. It is assumed the data are equidistantly spaced in time with the sampling rate as defined in the &quot;samplingfreq&quot; node.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/delay">
          <desc lang="en">Artificial time delay of the simulation input.</desc>
          <unit lang="en" unit="true">Seconds</unit>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/gain">
          <desc lang="en">Artificial gain with which to scale the samples of the simulation input.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/offset">
          <desc lang="en">Artificial vertical offset added to the simulation input.</desc>
          <unit lang="en" unit="true">V</unit>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/samplingfreq">
          <desc lang="en">The sampling frequency determined by the timestamps from the CSV file.</desc>
          <unit lang="en" unit="true">Hz</unit>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/input/statusstring">
          <desc lang="en">The status of loading the CSV file.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
      </branchRule>
      <branchRule match="precompensationAdvisor/wave/output">
        <desc lang="en">Parameters below wave/output.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="precompensationAdvisor/wave/output/initialwave">
          <desc lang="en">Wave onto which the filters are applied.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/output/forwardwave">
          <desc lang="en">Initial wave upon which the filters have been applied. This wave is a representation of the AWG output when precompensation is enabled with the filter settings specified in the respective nodes.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="precompensationAdvisor/wave/output/backwardwave">
          <desc lang="en">Initial wave upon which the filters have been applied in the reverse direction. This wave is a simulation of signal path response which can be compensated with the filter settings specified in the respective nodes.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
      </branchRule>
    </branchRule>
  </branchRule>
  <branchRule match="quantumAnalyzerModule">
    <desc lang="en">Quantum analyzer module: processes the quantum analyzer results.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="quantumAnalyzerModule/clearhistory">
      <desc lang="en">Remove all records from the history list.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="quantumAnalyzerModule/historylength">
      <desc lang="en">Maximum number of entries stored in the measurement history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="quantumAnalyzerModule/rotation">
      <desc lang="en">Rotation angle applied to the recorded complex values.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="quantumAnalyzerModule/scalingi">
      <desc lang="en">Scaling factor applied to the I component of the recorded data points.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="quantumAnalyzerModule/scalingq">
      <desc lang="en">Scaling factor applied to the Q component of the recorded data points.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="quantumAnalyzerModule/shifti">
      <desc lang="en">Translation shift applied to the I component of the recorded data points.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="quantumAnalyzerModule/shiftq">
      <desc lang="en">Translation shift applied to the Q component of the recorded data points.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
  </branchRule>
  <branchRule match="trigger">
    <desc lang="en">Recorder module: records triggered data of subscribed nodes.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="trigger/device">
      <desc lang="en">Device whose data are recorded.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/buffersize">
      <desc lang="en">Length of the data buffer, in seconds.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/flags">
      <desc lang="en">Record flags.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/endless">
      <desc lang="en">Set to 1 to record without end.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/forcetrigger">
      <desc lang="en">Set to 1 to force a trigger.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/historylength">
      <desc lang="en">Number of results kept in the history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/clearhistory">
      <desc lang="en">Set to 1 to clear the result history.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/triggered">
      <desc lang="en">1 when the recorder has triggered.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="trigger/awgcontrol">
      <desc lang="en">Set to 1 to let the AWG control the recording.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <branchRule match="trigger/([0-9]+)">
      <desc lang="en">Parameters below &lt;n&gt;.</desc>
      <unit lang="en" unit="false"/>
      <branchRule match="trigger/([0-9]+)/eventcount">
        <desc lang="en">Parameters below &lt;n&gt;/eventcount.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="trigger/([0-9]+)/eventcount/mode">
          <desc lang="en">How counter events trigger.</desc>
          <unit lang="en" unit="false"/>
          <option value="0">
            <desc lang="en" keyword="every_sample">Every sample</desc>
          </option>
          <option value="1">
            <desc lang="en" keyword="incrementing_counter">Incrementing counter</desc>
          </option>
        </leafRule>
      </branchRule>
      <branchRule match="trigger/([0-9]+)/holdoff">
        <desc lang="en">Parameters below &lt;n&gt;/holdoff.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="trigger/([0-9]+)/holdoff/count">
          <desc lang="en">Number of triggers skipped after a trigger.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/holdoff/time">
          <desc lang="en">Hold-off time after a trigger.</desc>
          <unit lang="en" unit="true">Seconds</unit>
        </leafRule>
      </branchRule>
      <branchRule match="trigger/([0-9]+)/pulse">
        <desc lang="en">Parameters below &lt;n&gt;/pulse.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="trigger/([0-9]+)/pulse/max">
          <desc lang="en">Longest pulse accepted by the pulse trigger.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/pulse/min">
          <desc lang="en">Shortest pulse accepted by the pulse trigger.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
      </branchRule>
      <branchRule match="trigger/([0-9]+)/grid">
        <desc lang="en">Parameters below &lt;n&gt;/grid.</desc>
        <unit lang="en" unit="false"/>
        <leafRule match="trigger/([0-9]+)/grid/mode">
          <desc lang="en">How samples are placed into the grid.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/grid/repetitions">
          <desc lang="en">Number of grids averaged.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/grid/operation">
          <desc lang="en">Operation applied to repeated grids.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/grid/cols">
          <desc lang="en">Number of grid columns.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/grid/rows">
          <desc lang="en">Number of grid rows.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
        <leafRule match="trigger/([0-9]+)/grid/direction">
          <desc lang="en">Direction in which grid rows are filled.</desc>
          <unit lang="en" unit="false"/>
        </leafRule>
      </branchRule>
      <leafRule match="trigger/([0-9]+)/bandwidth">
        <desc lang="en">Bandwidth of the trigger filter.</desc>
        <unit lang="en" unit="true">Hz</unit>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/bitmask">
        <desc lang="en">Bit mask of the digital trigger.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/bits">
        <desc lang="en">Bits of the digital trigger.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/count">
        <desc lang="en">Number of triggers to record.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/delay">
        <desc lang="en">Time of the trigger relative to the start of the result.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/duration">
        <desc lang="en">Duration of one recorded result.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/edge">
        <desc lang="en">Trigger edge.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/findlevel">
        <desc lang="en">Set to 1 to find the trigger level from the recent data.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/level">
        <desc lang="en">Trigger level.</desc>
        <unit lang="en" unit="true">Many</unit>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/hysteresis">
        <desc lang="en">Hysteresis of the trigger level.</desc>
        <unit lang="en" unit="true">Many</unit>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/retrigger">
        <desc lang="en">Set to 1 to allow a new trigger within a result.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/triggernode">
        <desc lang="en">Node that triggers the recording.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/type">
        <desc lang="en">Trigger type.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/path">
        <desc lang="en">Node of the trigger signal.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/source">
        <desc lang="en">Signal of the trigger node.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/hwtrigsource">
        <desc lang="en">Hardware trigger source.</desc>
        <unit lang="en" unit="false"/>
      </leafRule>
    </branchRule>
  </branchRule>
  <branchRule match="zoomFFT">
    <desc lang="en">Zoom FFT module: spectra of demodulator data.</desc>
    <unit lang="en" unit="false"/>
    <leafRule match="zoomFFT/device">
      <desc lang="en">Device whose demodulator data are transformed.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="zoomFFT/absolute">
      <desc lang="en">Set to 1 to show absolute frequencies.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="zoomFFT/bit">
      <desc lang="en">Number of FFT points, as a power of two.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="zoomFFT/endless">
      <desc lang="en">Set to 1 to transform again and again.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="zoomFFT/loopcount">
      <desc lang="en">Number of transforms.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="zoomFFT/mode">
      <desc lang="en">Signal that is transformed.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="complex">Complex FFT of X+iY</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="amplitude">FFT of R</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="phase">FFT of Theta</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="frequency">FFT of the frequency</desc>
      </option>
      <option value="4">
        <desc lang="en" keyword="phase_derivative">FFT of the phase derivative</desc>
      </option>
    </leafRule>
    <leafRule match="zoomFFT/overlap">
      <desc lang="en">Overlap of consecutive transforms, 0 to 1.</desc>
      <unit lang="en" unit="false"/>
    </leafRule>
    <leafRule match="zoomFFT/window">
      <desc lang="en">Window function of the FFT.</desc>
      <unit lang="en" unit="false"/>
      <option value="0">
        <desc lang="en" keyword="rectangular">Rectangular</desc>
      </option>
      <option value="1">
        <desc lang="en" keyword="hann">Hann</desc>
      </option>
      <option value="2">
        <desc lang="en" keyword="hamming">Hamming</desc>
      </option>
      <option value="3">
        <desc lang="en" keyword="blackman_harris">Blackman Harris</desc>
      </option>
      <option value="16">
        <desc lang="en" keyword="exponential">Exponential (ring-down)</desc>
      </option>
      <option value="17">
        <desc lang="en" keyword="cos">Cosine (ring-down)</desc>
      </option>
      <option value="18">
        <desc lang="en" keyword="cos_squared">Cosine squared (ring-down)</desc>
      </option>
    </leafRule>
    <branchRule match="zoomFFT/settling">
      <desc lang="en">Parameters below settling.</desc>
      <unit lang="en" unit="false"/>
      <leafRule match="zoomFFT/settling/time">
        <desc lang="en">Settling time before the data are recorded.</desc>
        <unit lang="en" unit="true">Seconds</unit>
      </leafRule>
      <leafRule match="zoomFFT/settling/tc">
        <desc lang="en">Settling time before the data are recorded, in time constants.</desc>
        <unit lang="en" unit="true">TC</unit>
      </leafRule>
    </branchRule>
  </branchRule>
</nodeProps>
)xml";
}  // namespace

std::string_view moduleNodePropsText() { return {text, sizeof(text) - 1}; }

}  // namespace qorvex
