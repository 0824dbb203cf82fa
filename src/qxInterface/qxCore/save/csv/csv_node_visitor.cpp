#include "qxInterface/qxCore/save/csv/csv_node_visitor.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/save/csv/csv_record_layouts.hpp"
#include "qxInterface/qxCore/save/csv/csv_wave_layouts.hpp"


namespace qorvex {

using detail::CsvLayout;

namespace detail {

std::string csvColumnRow(CSVFile& file, std::initializer_list<const char*> names) {
  std::string row;
  bool first = true;
  for (const char* name : names) {
    if (!first) row += file.fields.separatorText();
    row += file.fields.quoted(name);
    first = false;
  }
  return row;
}

}  // namespace detail

CSVNodeVisitor::CSVNodeVisitor(std::string directory, std::shared_ptr<CSVFile> file)
    : directory_(std::move(directory)), file_(std::move(file)) {}

void CSVNodeVisitor::write(QxNode& node) {
  file_->directory = directory_;
  file_->beginFolderUse();
  // A failed visit or close discards what the visit wrote into the open files.
  try {
    node.accept(*this);
    file_->closeFiles();
  } catch (...) {
    file_->discard();
    rethrowNamingLeftovers(file_->takeLeftovers());
  }
}

template <typename T>
void CSVNodeVisitor::writeNode(qxData<T>& node, bool writeLastValue) {
  auto& file = *file_;
  auto& out = file.output;
  file.ensureFolder();
  const auto columns = CsvLayout<T>::columns(file);
  const auto writeRecord = [&](const T& record) {
    file.beginRecord(columns);
    file.fields.number(out, file.chunkCounter);
    file.fields.separator(out);
    CsvLayout<T>::line(file, out, record);
    file.endLine();
    file.countBytes();
  };
  for (const auto& chunk : node.chunks) {
    if (!chunk->data.empty()) {
      file.openDataFile();
      for (const auto& record : chunk->data) writeRecord(record);
      file.appendChunkSize(chunk->data.size());
      if (node.isModuleNode()) {
        file.openHeaderFile();
        file.writeHeaderRow(chunk->data.size(), *chunk, chunk->header);
      }
      file.chunkCounter += 1;
    } else if (writeLastValue && !file.lastValueWritten) {
      file.openDataFile();
      writeRecord(node.lastSample);
      file.lastValueWritten = true;
      file.appendChunkSize(1);
      file.chunkCounter += 1;
    }
  }
  const auto& signals = CsvLayout<T>::signals();
  file.describe(CsvLayout<T>::description, signals.data(), signals.size());
}

template <typename T>
void CSVNodeVisitor::writeWaves(qxData<T>& node) {
  auto& file = *file_;
  file.ensureFolder();
  for (const auto& chunk : node.chunks) {
    if (chunk->data.empty()) continue;
    file.openDataFile();
    for (const auto& record : chunk->data) {
      detail::CsvWaveLayout<T>::write(file, record, node);
      file.countBytes();
    }
    file.appendChunkSize(chunk->data.size());
    if (node.isModuleNode()) {
      file.openHeaderFile();
      file.writeHeaderRow(chunk->data.size(), *chunk, chunk->header);
    }
    file.chunkCounter += 1;
  }
  detail::CsvWaveLayout<T>::describe(file, node);
}

void CSVNodeVisitor::visit(qxData<CoreTriggerSample>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreCounterSample>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreImpedanceSample>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreAsyncReply>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreTreeChange>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreDioSample>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreAuxInSample>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreDemodSample>& node) { writeNode(node, false); }
void CSVNodeVisitor::visit(qxData<CoreComplex>& node) { writeNode(node, true); }
void CSVNodeVisitor::visit(qxData<CoreDouble>& node) { writeNode(node, true); }
void CSVNodeVisitor::visit(qxData<CoreInteger>& node) { writeNode(node, true); }
void CSVNodeVisitor::visit(qxData<std::string>& node) { writeNode(node, true); }
void CSVNodeVisitor::visit(qxData<CoreString>& node) { writeNode(node, true); }
void CSVNodeVisitor::visit(qxData<CoreVectorData>& node) { writeWaves(node); }
void CSVNodeVisitor::visit(qxData<CoreAdvisorWave>& node) { writeWaves(node); }
void CSVNodeVisitor::visit(qxData<CoreSpectrumWave>& node) { writeWaves(node); }
void CSVNodeVisitor::visit(qxData<CoreSweeperWave>& node) { writeWaves(node); }
void CSVNodeVisitor::visit(qxData<CoreScopeWave>& node) { writeWaves(node); }
void CSVNodeVisitor::visit(qxData<CorePwaWave>& node) { writeWaves(node); }

}  // namespace qorvex
