#include "simserver/client_handler.hpp"
#include "simserver/node_props_json.hpp"
#include "simserver/result_vectors.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <regex>
#include <sstream>
#include <thread>

#include "qorvex/result_codes.h"
#include "simserver/byte_codec.hpp"
#include "simserver/message_types.hpp"
#include "simserver/node_encoding.hpp"
#include "simserver/sample_records.hpp"

namespace qorvex::simserver {
namespace {

// Each vector reply becomes one frame whose payload length 0 tells the
// client that the transfer failed; later frames of the same path are dropped.
void failVectorFrames(std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<std::string> failed;
  for (auto& f : frames) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned>(f[i]); };
    const bool nodeData = f.size() >= kHeaderSize + 8 && (at(0) | at(1) << 8) == msg::nodeData;
    const bool vector = nodeData && (at(kHeaderSize) | at(kHeaderSize + 1) << 8) ==
                                        static_cast<unsigned>(ValueType::vectorData);
    if (!vector) {
      out.push_back(std::move(f));
      continue;
    }
    const std::size_t pathLength = at(kHeaderSize + 6) | at(kHeaderSize + 7) << 8;
    const std::size_t payloadAt = kHeaderSize + 8 + pathLength + 8;
    if (f.size() < payloadAt + 2) continue;
    std::string path(f.begin() + kHeaderSize + 8, f.begin() + kHeaderSize + 8 + static_cast<std::ptrdiff_t>(pathLength));
    if (std::find(failed.begin(), failed.end(), path) != failed.end()) continue;
    failed.push_back(path);
    f.resize(payloadAt + 2);
    f[payloadAt] = f[payloadAt + 1] = 0;
    const std::uint32_t length = static_cast<std::uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    out.push_back(std::move(f));
  }
  frames = std::move(out);
}

constexpr std::size_t kMaxHelloLine = 1024;
// Largest vector a client may upload (elements times element size).
constexpr std::uint64_t kMaxVectorBytes = 64u << 20;
constexpr std::size_t kMaxOpenUploads = 16;
constexpr std::uint32_t kTransactionRevision = 63300;
constexpr std::uint32_t kNewTransactionRevision = 220400000;

std::string numberText(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '.');
  return out;
}

}  // namespace

void ClientHandler::Replies::add(std::uint16_t type, std::uint16_t reference, std::span<const std::uint8_t> body) {
  frames.push_back(encodeFrame(type, reference, body));
}

void ClientHandler::Replies::error(std::uint16_t reference, std::uint16_t code, const std::string& text) {
  std::vector<std::uint8_t> body;
  ByteWriter w(body);
  w.u16(code);
  w.u32(static_cast<std::uint32_t>(text.size()));
  w.raw(text.data(), text.size());
  add(msg::error, reference, body);
}

ClientHandler::ClientHandler(std::uint64_t id, ServerModel& model, Journal& journal, FaultPlan& faults, Outbox& out, HandlerOptions options)
    : id_(id), model_(model), journal_(journal), faults_(faults), out_(out), options_(std::move(options)) {}

std::string ClientHandler::banner() const {
  std::uint32_t packed = model_.options().identity.packedRevision;
  unsigned major = packed / 10000000, minor = packed / 100000 % 100;
  std::ostringstream s;
  s << (tolm() ? "qxServer V" : "qxDataServer V") << major << '.' << (minor < 10 ? "0" : "") << minor << " revision " << packed << '\n';
  return s.str();
}

void ClientHandler::receive(std::span<const std::uint8_t> bytes) {
  if (state_ == State::closed) return;
  std::size_t used = 0;
  while (state_ == State::awaitingProto && used < bytes.size()) {
    char c = static_cast<char>(bytes[used++]);
    if (c == '\n') {
      handleLine(line_);
      line_.clear();
    } else if (line_.size() >= kMaxHelloLine) {
      journal_.append({id_, 0, 0, "", 0, "", false, "hello line too long"});
      close(false);
      return;
    } else {
      line_.push_back(c);
    }
  }
  if (state_ != State::running) return;
  assembler_.feed(bytes.subspan(used));
  while (state_ == State::running) {
    auto frame = assembler_.next();
    if (!frame) break;
    handleFrame(*frame);
  }
  if (state_ == State::running && assembler_.broken()) {
    // Nothing after a bad length can be framed again: say why, then hang up.
    Replies r;
    r.error(assembler_.brokenReference(), QX_ERROR_LENGTH, "Bad frame: " + assembler_.error() + ".");
    journal_.append({id_, 0, assembler_.brokenReference(), "", 0, "", inTransaction_, assembler_.error()});
    send(r, 0, "");
    close(false);
  }
}

void ClientHandler::handleLine(const std::string& rawLine) {
  std::string line = rawLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  static const std::regex dataProto("proto bin( v4)? r[0-9]+");
  static const std::regex tolmProto("proto bin( 0)?");
  std::smatch m;
  bool ok = tolm() ? std::regex_match(line, m, tolmProto) : std::regex_match(line, m, dataProto);
  journal_.append({id_, 0, 0, "", 0, "", false, line});
  Replies r;
  if (!ok || options_.refuseHello) {
    HelloRefusal refusal = options_.refuseHello.value_or(HelloRefusal{QX_ERROR_CONNECTION, "Unsupported protocol request '" + line + "'."});
    r.error(0, refusal.code, refusal.text);
    send(r, 0, "");
    close(false);
    return;
  }
  apiLevel_ = tolm() ? (m[1].matched ? 0 : 1) : (m[1].matched ? 4 : 1);
  state_ = State::running;
  r.add(msg::helloAck, 0);
  send(r, 0, "");
}

void ClientHandler::close(bool reset) {
  if (state_ == State::closed) return;
  state_ = State::closed;
  out_.close(reset);
}

void ClientHandler::send(Replies& replies, std::uint16_t requestType, const std::string& path) {
  auto fault = requestType ? faults_.take(requestType, path) : std::nullopt;
  std::chrono::milliseconds delay{0};
  std::size_t chunk = 0;
  if (fault) {
    switch (fault->action) {
      case FaultAction::delay: delay = fault->delay; break;
      case FaultAction::drop: return;
      case FaultAction::error: {
        std::uint16_t reference = 0;
        if (!replies.frames.empty()) reference = static_cast<std::uint16_t>(replies.frames.front()[8] | replies.frames.front()[9] << 8);
        replies.frames.clear();
        replies.error(reference, fault->errorCode, fault->errorText);
        break;
      }
      case FaultAction::split: chunk = std::max<std::size_t>(1, fault->bytes); break;
      case FaultAction::truncate: {
        std::vector<std::uint8_t> all;
        for (auto& f : replies.frames) all.insert(all.end(), f.begin(), f.end());
        all.resize(std::min(all.size(), fault->bytes));
        out_.send(std::move(all));
        close(false);
        return;
      }
      case FaultAction::corrupt:
        for (auto& f : replies.frames) {
          std::uint16_t type = static_cast<std::uint16_t>(f[0] | f[1] << 8);
          if (type == msg::nodeData && f.size() >= kHeaderSize + 8) {
            f[kHeaderSize + 6] = 0xFF, f[kHeaderSize + 7] = 0xFF;  // path length past the body
          } else if ((type == msg::getStatus || type == msg::setStatus) && f.size() >= kHeaderSize + 4) {
            f.resize(kHeaderSize + 2);  // status word cut short
            f[4] = static_cast<std::uint8_t>(f.size()), f[5] = f[6] = f[7] = 0;
          }
        }
        break;
      case FaultAction::failVector: failVectorFrames(replies.frames); break;
      case FaultAction::busy: std::this_thread::sleep_for(fault->delay); break;
      case FaultAction::close:
      case FaultAction::reset:
        close(fault->action == FaultAction::reset);
        return;
    }
  }
  if (replies.frames.empty()) return;
  std::vector<std::uint8_t> all;
  for (auto& f : replies.frames) all.insert(all.end(), f.begin(), f.end());
  queue(std::move(all), delay, chunk);
}

void ClientHandler::queue(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay, std::size_t chunk) {
  if (state_ == State::closed) return;
  if (out_.pendingBytes() + bytes.size() > options_.maxPendingBytes) {
    // A client that sends requests and never reads the replies: hang up and
    // free what it holds, as the output could only grow.
    journal_.append({id_, 0, 0, "", 0, "", false, "closed: client does not read its replies"});
    close(true);
    return;
  }
  out_.send(std::move(bytes), delay, chunk);
}

std::size_t ClientHandler::bufferedBytes() const {
  std::size_t n = assembler_.bufferedBytes() + line_.size();
  for (const auto& [key, upload] : uploads_) n += upload.data.size();
  for (const auto& f : transaction_) n += kHeaderSize + f.body.size();
  for (const auto& d : deferred_) n += d.size();
  return n;
}

void ClientHandler::handleFrame(const Frame& frame) {
  // Value changes caused by this request go out after its replies.
  handling_ = true;
  Replies replies;
  std::string path = dispatch(frame, replies, false);
  send(replies, frame.type, path);
  handling_ = false;
  std::vector<std::vector<std::uint8_t>> deferred;
  deferred.swap(deferred_);
  for (auto& f : deferred) queue(std::move(f));
}

std::string ClientHandler::dispatch(const Frame& f, Replies& r, bool queued) {
  JournalEntry j{id_, f.type, f.reference, "", 0, "", inTransaction_ || queued, ""};
  auto notOnTolm = [&] {
    if (tolm()) {
      r.error(f.reference, QX_ERROR_NOT_SUPPORTED_ON_TOLM, "Message type " + std::to_string(f.type) + " is not supported by this server.");
      j.note = "refused on this server";
      return true;
    }
    // Older servers know fewer messages: transactions and get-nodes came with
    // revision 63300, the begin/end transaction messages with 22.04.
    std::uint32_t revision = model_.options().identity.packedRevision;
    bool newer = f.type == msg::beginTransaction || f.type == msg::endTransaction;
    bool known = f.type == msg::sync || (newer ? revision >= kNewTransactionRevision : revision >= kTransactionRevision);
    if (known) return false;
    r.error(f.reference, QX_ERROR_NOT_SUPPORTED, "Message type " + std::to_string(f.type) + " is not supported by this server revision.");
    j.note = "refused by this revision";
    return true;
  };
  try {
    ByteReader in(f.body);
    switch (f.type) {
      case msg::listNodes: doList(f, r, j, false); break;
      case msg::listNodesJson: doList(f, r, j, true); break;
      case msg::getValue: doGet(f, r, j); break;
      case msg::getValueAsPollData: doGetAsPollData(f, r, j, false); break;
      case msg::asyncGetValueAsPollData: doGetAsPollData(f, r, j, true); break;
      case msg::setInteger: case msg::setDouble: case msg::setBytes: case msg::setComplex:
      case msg::setIntegerAck: case msg::setDoubleAck: case msg::setBytesAck: case msg::setComplexAck:
        if (inTransaction_ && !queued) {
          // Applied (and journaled) when the transaction ends, in arrival order.
          transaction_.push_back(f);
          return "";
        }
        doSet(f, r, j);
        break;
      case msg::subscribe: doSubscribe(f, r, j, true, false); break;
      case msg::unsubscribe: doSubscribe(f, r, j, false, false); break;
      case msg::asyncSubscribe: doSubscribe(f, r, j, true, true); break;
      case msg::asyncUnsubscribe: doSubscribe(f, r, j, false, true); break;
      case msg::updateDevices: r.add(msg::updateDevicesReply, f.reference); break;
      case msg::connectDevice: {
        j.path = in.string();
        j.value = in.string();
        j.note = in.string();
        if (model_.hasDevice(j.path)) r.add(msg::connectDeviceReply, f.reference);
        else r.error(f.reference, QX_ERROR_DEVICE_NOT_FOUND, "Device " + j.path + " not found.");
        break;
      }
      case msg::disconnectDevice: {
        j.path = in.string();
        if (model_.hasDevice(j.path)) r.add(msg::disconnectDeviceReply, f.reference);
        else r.error(f.reference, QX_ERROR_DEVICE_NOT_FOUND, "Device " + j.path + " not found.");
        break;
      }
      case msg::sync:
        if (notOnTolm()) break;
        // Requests are answered in arrival order, so all earlier replies are
        // already queued ahead of this one.
        r.add(msg::syncReply, f.reference);
        break;
      case msg::vectorBlock:
        if (inTransaction_ && !queued) {
          transaction_.push_back(f);
          return "";
        }
        doVectorBlock(f, r, j);
        break;
      case msg::getNodes:
        if (notOnTolm()) break;
        doGetNodes(f, r, j);
        break;
      case msg::cancel: {
        j.flags = in.u32();
        j.value = std::to_string(in.u16());
        break;
      }
      case msg::transactionOld:
      case msg::beginTransaction:
      case msg::endTransaction: {
        if (notOnTolm()) break;
        bool begin;
        if (f.type == msg::transactionOld) {
          std::uint8_t action = in.u8();
          if (action > 1) throw MalformedMessage("transaction action " + std::to_string(action));
          begin = action == 0;
        } else {
          begin = f.type == msg::beginTransaction;
          if (!begin) j.value = std::to_string(in.u64());
        }
        if (begin) {
          j.note = "transaction begin";
          journal_.append(j);
          inTransaction_ = true;
          return "";
        }
        inTransaction_ = false;
        std::vector<Frame> queuedFrames;
        queuedFrames.swap(transaction_);
        for (const Frame& q : queuedFrames) {
          Replies qr;
          std::string qpath = dispatch(q, qr, true);
          send(qr, q.type, qpath);
        }
        j.note = "transaction end";
        j.inTransaction = false;
        journal_.append(j);
        r.add(msg::transactionEndReply, f.reference);
        return "";
      }
      default:
        r.error(f.reference, QX_ERROR_NOT_SUPPORTED, "Unsupported message type " + std::to_string(f.type) + ".");
        j.note = "unsupported message type";
        break;
    }
  } catch (const MalformedMessage& e) {
    r.frames.clear();
    r.error(f.reference, QX_ERROR_COMMAND, std::string("Malformed request: ") + e.what() + ".");
    j.note = std::string("malformed: ") + e.what();
  }
  journal_.append(j);
  return j.path;
}

void ClientHandler::doList(const Frame& f, Replies& r, JournalEntry& j, bool json) {
  ByteReader in(f.body);
  j.path = in.string();
  j.flags = in.u32();
  std::uint32_t flags = j.flags;
  if (json) flags |= listflag::recursive | listflag::absolute | listflag::leavesOnly;
  auto subscribed = [&](const std::string& p) { return subscribed_.count(p) > 0; };
  std::string text;
  if (!json) {
    for (const auto& name : model_.tree().list(j.path, flags, subscribed)) text += (text.empty() ? "" : "\n") + name;
    std::vector<std::uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    r.add(msg::listNodesReply, f.reference, body);
    return;
  }
  text = nodePropsJson(model_.tree(), model_.tree().list(j.path, flags, subscribed));
  std::vector<std::uint8_t> body(text.begin(), text.end());
  if (!body.empty()) body.push_back(0);
  r.add(msg::listNodesJsonReply, f.reference, body);
}

std::vector<std::vector<std::uint8_t>> ClientHandler::valueBodies(Node& node, bool timestamped) {
  model_.refresh(node);
  std::vector<std::vector<std::uint8_t>> out;
  const std::string& p = node.spec.path;
  Instrument* inst = model_.instrumentFor(p);
  auto index = [&] {
    // The channel number: the level after the stream's branch name.
    auto slash = p.rfind('/');
    auto prev = p.rfind('/', slash - 1);
    return std::atoi(p.substr(prev + 1, slash - prev - 1).c_str());
  };
  auto record = [&](ValueType type, auto&& rec) {
    std::vector<std::uint8_t> body;
    beginNodeData(body, type, 1, p);
    ByteWriter w(body);
    rec.encode(w);
    out.push_back(std::move(body));
  };
  switch (node.spec.kind) {
    case NodeKind::vector:
      if (isResultLoggerPath(p))
        return encodeResultLoggerFrames(p, node.value.timestamp, node.value.elementType, node.value.vector, options_.vectorFrameBytes);
      return encodeVectorFrames(p, node.value.timestamp, node.value.elementType, node.value.vector, options_.vectorFrameBytes);
    case NodeKind::demodSample:
      if (inst && inst->spec().demodVectors) return inst->demodVectorValue(index());
      if (inst) record(ValueType::demodSample, inst->demodSample(index()));
      break;
    case NodeKind::auxInSample: if (inst) record(ValueType::auxInSample, inst->auxInSample(index())); break;
    case NodeKind::dioSample: if (inst) record(ValueType::dioSample, inst->dioSample()); break;
    case NodeKind::counterSample: if (inst) record(ValueType::counterSample, inst->counterSample(index())); break;
    case NodeKind::impedanceSample: if (inst) record(ValueType::impedanceSample, inst->impedanceSample(index())); break;
    case NodeKind::scopeWave: break;
    case NodeKind::pidErrorSample: if (inst) record(ValueType::doubleWithTimestamp, inst->pidErrorSample(index(), inst->now())); break;
    default: out.push_back(encodeScalarValue(node, timestamped)); break;
  }
  return out;
}

void ClientHandler::doGet(const Frame& f, Replies& r, JournalEntry& j) {
  ByteReader in(f.body);
  j.path = in.string();
  Node* node = model_.tree().find(j.path);
  std::vector<std::uint8_t> status;
  ByteWriter w(status);
  if (!node) {
    w.u32(0);
    r.add(msg::getStatus, f.reference, status);
    return;
  }
  if (!(node->spec.access & readable)) {
    r.error(f.reference, QX_ERROR_WRITEONLY, "Node " + node->spec.path + " is write-only.");
    return;
  }
  auto bodies = valueBodies(*node, !tolm());
  if (bodies.size() != 1) {
    r.error(f.reference, bodies.empty() ? QX_ERROR_NOT_SUPPORTED : QX_ERROR_LENGTH,
            bodies.empty() ? "Node " + node->spec.path + " is only streamed." : "Vector of " + node->spec.path + " needs several frames; get it as poll data.");
    return;
  }
  w.u32(1);
  r.add(msg::getStatus, f.reference, status);
  r.add(msg::nodeData, f.reference, bodies.front());
}

void ClientHandler::doGetAsPollData(const Frame& f, Replies& r, JournalEntry& j, bool async) {
  ByteReader in(f.body);
  j.path = in.string();
  if (async) j.flags = in.u32();
  Node* node = model_.tree().find(j.path);
  bool found = node && (node->spec.access & readable);
  std::vector<std::vector<std::uint8_t>> bodies;
  if (found) bodies = valueBodies(*node, !tolm());
  if (!async) {
    std::vector<std::uint8_t> status;
    ByteWriter(status).u32(found && !bodies.empty() ? 1 : 0);
    r.add(msg::getStatus, f.reference, status);
  }
  for (auto& b : bodies) r.add(msg::nodeData, 0, b);
  if (async) {
    AsyncReply reply;
    reply.timestamp = model_.ticksFor(j.path);
    reply.command = 6;
    reply.result = found && !bodies.empty() ? 0 : static_cast<std::uint16_t>(QX_WARNING_NOTFOUND);
    reply.tag = j.flags;
    std::vector<std::uint8_t> body;
    beginNodeData(body, ValueType::asyncReply, 1, found ? node->spec.path : NodeTree::normalize(j.path));
    ByteWriter w(body);
    reply.encode(w);
    r.add(msg::nodeData, 0, body);
  }
}

void ClientHandler::doSet(const Frame& f, Replies& r, JournalEntry& j) {
  ByteReader in(f.body);
  j.path = in.string();
  SetValue v;
  bool bytesSet = f.type == msg::setBytes || f.type == msg::setBytesAck;
  switch (f.type) {
    case msg::setInteger: case msg::setIntegerAck:
      v.kind = SetValue::Kind::integer, v.integer = in.i64(), j.value = std::to_string(v.integer);
      break;
    case msg::setDouble: case msg::setDoubleAck:
      v.kind = SetValue::Kind::number, v.number = in.f64(), j.value = numberText(v.number);
      break;
    case msg::setComplex: case msg::setComplexAck:
      v.kind = SetValue::Kind::complex;
      v.complex = {in.f64(), in.f64()};
      j.value = numberText(v.complex.real()) + "," + numberText(v.complex.imag());
      break;
    default: {
      auto bytes = in.byteArray();
      v.kind = SetValue::Kind::bytes;
      v.bytes.assign(bytes.begin(), bytes.end());
      j.value = printable(v.bytes);
      break;
    }
  }
  SetOutcome o = model_.set(j.path, v, id_);
  std::vector<std::uint8_t> status;
  ByteWriter sw(status);
  using R = SetOutcome::Result;
  switch (o.result) {
    case R::notFound:
      sw.u32(0);
      r.add(msg::setStatus, f.reference, status);
      return;
    case R::rejected:
      r.error(f.reference, o.errorCode, o.errorText);
      j.note = o.errorText;
      return;
    case R::invalidKeyword:
      sw.u32(3);
      r.add(msg::setStatus, f.reference, status);
      j.note = "invalid keyword";
      return;
    case R::typeMismatch:
      if (bytesSet) {
        sw.u32(4);
        r.add(msg::setStatus, f.reference, status);
      } else {
        r.error(f.reference, QX_ERROR_GETDATA_TYPE_MISMATCH, "Type mismatch for node " + NodeTree::normalize(j.path) + ".");
      }
      j.note = "type mismatch";
      return;
    case R::applied:
      break;
  }
  sw.u32(1);
  r.add(msg::setStatus, f.reference, status);
  std::vector<std::uint8_t> body;
  if (bytesSet) {
    beginNodeData(body, ValueType::integerValue, 1, o.node->spec.path);
    ByteWriter(body).i64(static_cast<std::int64_t>(v.bytes.size()));
  } else {
    // The value as applied (clamped, quantized, converted to the node's type).
    body = encodeScalarValue(*o.node, false);
  }
  r.add(msg::nodeData, f.reference, body);
}

void ClientHandler::doSubscribe(const Frame& f, Replies& r, JournalEntry& j, bool subscribe, bool async) {
  ByteReader in(f.body);
  j.path = in.string();
  if (async) j.flags = in.u32();
  auto leaves = model_.tree().leaves(j.path);
  std::erase_if(leaves, [](const Node* n) { return !(n->spec.access & readable); });
  if (subscribe && leaves.empty()) {
    if (!async) r.error(f.reference, QX_WARNING_NOTFOUND, "Node " + NodeTree::normalize(j.path) + " not found.");
    j.note = "not found";
    return;
  }
  for (const Node* n : leaves) {
    if (subscribe) subscribed_.insert(n->spec.path);
    else subscribed_.erase(n->spec.path);
  }
  if (!async) r.add(subscribe ? msg::subscribeReply : msg::unsubscribeReply, f.reference);
}

void ClientHandler::doVectorBlock(const Frame& f, Replies& r, JournalEntry& j) {
  ByteReader in(f.body);
  j.path = in.string();
  std::uint64_t total = in.u64();
  std::uint64_t offset = in.u64();
  std::uint32_t count = in.u32();
  std::uint8_t elementType = in.u8();
  j.value = std::to_string(elementType) + ":" + std::to_string(count) + "@" + std::to_string(offset) + "/" + std::to_string(total);
  auto key = std::make_pair(f.reference, NodeTree::normalize(j.path));
  const VectorElementInfo* element = findVectorElement(elementType);
  auto fail = [&](std::uint16_t code, const std::string& text) {
    uploads_.erase(key);
    r.error(f.reference, code, text);
    j.note = text;
  };
  if (!element) return fail(QX_ERROR_VECTOR_TYPE, "Unknown vector element type " + std::to_string(elementType) + ".");
  if (total > kMaxVectorBytes / element->size) return fail(QX_ERROR_LENGTH, "Vector too long.");
  if (offset > total || count > total - offset) return fail(QX_ERROR_INDEX_OUT_OF_RANGE, "Vector block beyond the vector's end.");
  const std::uint8_t* data = in.take(static_cast<std::size_t>(count) * element->size);
  if (offset == 0) {
    // Memory grows with the data that arrives, and only so many uploads may be open.
    if (!uploads_.count(key) && uploads_.size() >= kMaxOpenUploads) return fail(QX_ERROR_VECTOR_QUEUE_FULL, "Too many vector uploads in progress.");
    VectorUpload u;
    u.total = total;
    u.elementType = elementType;
    uploads_[key] = std::move(u);
  }
  auto it = uploads_.find(key);
  if (it == uploads_.end() || it->second.total != total || it->second.elementType != elementType || it->second.received != offset)
    return fail(QX_ERROR_OUT_OF_SEQUENCE, "Vector block out of sequence.");
  VectorUpload& u = it->second;
  u.data.insert(u.data.end(), data, data + static_cast<std::size_t>(count) * element->size);
  u.received += count;
  if (u.received < u.total) {
    r.add(msg::vectorBlockAck, f.reference);
    return;
  }
  std::vector<std::uint8_t> complete = std::move(u.data);
  uploads_.erase(it);
  if (model_.awgUploads().faults().closeOnWrite && AwgUploads::isElfDataPath(j.path)) {
    j.note = "closed: AWG image write fault";
    close(true);
    return;
  }
  SetOutcome o = model_.setVector(j.path, elementType, std::move(complete));
  if (o.result != SetOutcome::Result::applied) {
    r.error(f.reference, o.errorCode, o.errorText);
    j.note = o.errorText;
    return;
  }
  j.note = "vector complete";
  r.add(msg::vectorBlockAck, f.reference);
}

void ClientHandler::doGetNodes(const Frame& f, Replies& r, JournalEntry& j) {
  ByteReader in(f.body);
  j.path = in.string();
  j.flags = in.u32();
  std::vector<Node*> selected;
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start <= j.path.size()) {
    std::size_t comma = j.path.find(',', start);
    if (comma == std::string::npos) comma = j.path.size();
    std::string expr = j.path.substr(start, comma - start);
    start = comma + 1;
    Node* exact = model_.tree().find(expr);
    std::vector<Node*> nodes = exact ? std::vector<Node*>{exact} : model_.tree().leaves(expr);
    for (Node* n : nodes) {
      const NodeSpec& s = n->spec;
      if (isStreaming(s.kind)) continue;  // streams are never part of a tree read
      if (!exact) {
        if ((j.flags & listflag::settingsOnly) && !(s.access & setting)) continue;
        if ((j.flags & listflag::excludeVectors) && s.kind == NodeKind::vector) continue;
        if ((j.flags & listflag::subscribedOnly) && !subscribed_.count(s.path)) continue;
      }
      if (seen.insert(s.path).second) selected.push_back(n);
    }
  }
  std::vector<std::vector<std::uint8_t>> frames;
  for (Node* n : selected) {
    if (!(n->spec.access & readable)) {
      std::vector<std::uint8_t> body;
      ByteWriter w(body);
      w.u16(QX_ERROR_WRITEONLY);
      w.string(n->spec.path);
      frames.push_back(encodeFrame(msg::error, f.reference, body));
      continue;
    }
    for (auto& body : valueBodies(*n, true)) frames.push_back(encodeFrame(msg::nodeData, f.reference, body));
  }
  std::vector<std::uint8_t> count;
  ByteWriter(count).u32(static_cast<std::uint32_t>(frames.size()));
  r.add(msg::getNodesCount, f.reference, count);
  for (auto& fr : frames) r.frames.push_back(std::move(fr));
  r.add(msg::getNodesEnd, f.reference);
}

void ClientHandler::deliverStream(const std::string& path, std::vector<std::uint8_t> body) {
  if (!wants(path)) return;
  if (out_.pendingBytes() + body.size() > options_.maxPendingBytes / 2) {
    // A client that does not read: keep memory bounded rather than the data.
    // Streams stop at half the cap, so that replies to a client that reads
    // slowly still fit behind them.
    if (!droppingStreams_) journal_.append({id_, 0, 0, path, 0, "", false, "stream data dropped: client not reading"});
    droppingStreams_ = true;
    return;
  }
  droppingStreams_ = false;
  const auto header = encodeFrameHeader(msg::nodeData, 0, body.size());
  out_.sendFrame(header, std::move(body));
}

void ClientHandler::notifyChange(const Node& node) {
  if (!wants(node.spec.path) || isStreaming(node.spec.kind)) return;
  auto bodies = valueBodies(const_cast<Node&>(node), !tolm());
  for (auto& b : bodies) {
    if (handling_) deferred_.push_back(encodeFrame(msg::nodeData, 0, b));
    else queue(encodeFrame(msg::nodeData, 0, b));
  }
}

}  // namespace qorvex::simserver
