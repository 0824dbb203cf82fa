#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "io/protocol/session/api_levels.hpp"
#include "io/protocol/session/binmsg/client/api_deserialization.hpp"
#include "io/protocol/session/binmsg/client/binmsg_lazy_node_event.hpp"
#include "io/protocol/session/binmsg/client/node_data_check.hpp"
#include "io/protocol/session/binmsg/client/queued_scope_shots.hpp"
#include "io/protocol/session/binmsg/client/reply_path.hpp"
#include "io/protocol/session/binmsg/client/value_type_mismatch.hpp"
#include "io/session/io_session_raw.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/result_codes.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/utf8_text.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <exception>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <thread>
#include <stdexcept>
#include <vector>

namespace qorvex {

using namespace binmsg;

namespace {

// What a peer sent instead of a hello is shown up to this many bytes.
constexpr std::size_t kShownHelloBytes = 80;

std::int64_t toNs(std::chrono::milliseconds ms) { return std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count(); }

const std::string& helloReplyV4() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& reply = *new std::string("proto bin v4 r" + std::to_string(makeBuildVersion().packWord()) + "\n");
  return reply;
}

const std::string& helloReplyClassic() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& reply = *new std::string("proto bin r" + std::to_string(makeBuildVersion().packWord()) + "\n");
  return reply;
}

void verifySupportedApiLevel(ApiLevel level) {
  if (!isSupportedApiLevel(level)) QX_THROW(ApiLevelException());
}

// Truncation toward zero that stays defined for values an int64 cannot hold.
std::int64_t truncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> splitOnCommaOrNewline(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    std::string t = trim(piece);
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (char c : text) {
    if (c == ',' || c == '\n')
      flush();
    else
      piece += c;
  }
  flush();
  return out;
}

[[noreturn]] void throwComplexSetMismatch(const NodePath& path) {
  QX_THROW(QXException("Setting a complex value failed: the node " + quotedInput(path.str()) + " does not hold complex values."));
}

}  // namespace

BinmsgConnection::BinmsgConnection()
    : clock_(std::make_shared<TimeTracker>()),
      noPollTracker_(clock_, toNs(timeouts_.noPoll), 0),
      flushTracker_(clock_, 500000000, 50),
      queueLife_(std::make_shared<int>(0)) {
  noPollTracker_.resetDeadline();
  flushTracker_.resetDeadline();
}

BinmsgConnection::~BinmsgConnection() { closeSession(); }

std::unique_ptr<ClientConnection> BinmsgConnection::clone() const { return std::make_unique<BinmsgConnection>(); }

void BinmsgConnection::setTimeouts(const BinmsgTimeouts& timeouts) {
  timeouts_ = timeouts;
  noPollTracker_.timeout = toNs(timeouts_.noPoll);
  noPollTracker_.resetDeadline();
  if (session_) session_->setWriteStallLimit(timeouts_.reply);
}

// ---------------------------------------------------------------- set-up

void BinmsgConnection::checkConnected() const {
  if (!session_) QX_THROW(ApiConnectionException());
  session_->checkOpen();
}

void BinmsgConnection::startRequest() {
  checkConnected();
  // A body left half-built by a refused request never goes out with this one.
  session_->payload().clear();
}

void BinmsgConnection::startRequest(std::string_view path) {
  startRequest();
  checkPathLength(path);
}

void BinmsgConnection::forgetSocketSession() {
  // The frames of the queue point into the session's buffers, and no reply
  // of its requests can come any more: they go with it.
  receiveQueue_.clear();
  queueBound_.reset();
  // Made again when a frame is next lent: dropping it needs no memory, which a
  // close from a destructor may not have.
  queueLife_.reset();
  requests_.clear();
  arrivalsFrom_ = 0;
  inTransaction_ = false;
  passedReplies_.clear();
  // A refusal of the lost connection's requests does not carry over to the next.
  keptRefusal_ = nullptr;
}

const std::shared_ptr<int>& BinmsgConnection::queueLife() {
  if (!queueLife_) queueLife_ = std::make_shared<int>(0);
  return queueLife_;
}

void BinmsgConnection::closeSession() {
  forgetSocketSession();
  session_.reset();
  apiLevel_ = 1;
  scopeAssemblers_.clear();
  streamTypes_.clear();
  tolmServer_ = false;
}

bool BinmsgConnection::confirmConnected() {
  // A server that died has closed the socket, which shows without a wait...
  if (session_ == nullptr || !session_->confirmOpen()) return false;
  if (tolmServer_) return true;
  // ...unless it died a moment ago and its end has not reached the socket
  // yet: one round trip tells. A refusal or a slow reply still means a live
  // server, whose connection stays.
  try {
    getIntegerData(NodePath("/qx/about/revision"));
  } catch (const ApiConnectionException&) {
    return false;
  } catch (const QXException&) {
  }
  return isConnected();
}

void BinmsgConnection::receiveFrames() {
  session_->processIncoming(receiveQueue_);
  settleArrivals();
  queueBound_.enforce(receiveQueue_, session_->heldBuffers());
}

void BinmsgConnection::disconnect() {
  closeSession();
  receiveQueue_.clear();
}

void BinmsgConnection::createSocket(const std::string& host, std::uint16_t port) {
  namespace asio = boost::asio;
  const std::string name = host.empty() ? "localhost" : host;
  const std::uint16_t effectivePort = port == 0 ? 8005 : port;
  asio::io_context resolverContext;
  asio::ip::tcp::resolver resolver(resolverContext);
  asio::ip::tcp::resolver::results_type results;
  try {
    results = resolver.resolve(asio::ip::tcp::v4(), name, std::to_string(effectivePort));
  } catch (const boost::system::system_error&) {
    QX_THROW(ApiConnectionException(PlainMessage{"host not found: " + inputForMessage(name)}));
  }
  if (results.empty()) QX_THROW(ApiConnectionException(PlainMessage{"host not found: " + inputForMessage(name)}));
  const asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
  std::unique_ptr<IoSessionRaw> fresh;
  try {
    fresh = std::make_unique<IoSessionRaw>(endpoint, timeouts_.connect, receiveBuffers_);
  } catch (const QXSocketException&) {
    QX_THROW(ApiConnectionException());
  }
  forgetSocketSession();
  queueBound_.setBufferLimit(ReceiveQueueBound::bufferLimitFor(fresh->receiveBuffers()));
  session_ = std::move(fresh);
  session_->setWriteWaitDrain([this] { receiveFrames(); });
  session_->setWriteStallLimit(timeouts_.reply);
}

void BinmsgConnection::connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) {
  verifySupportedApiLevel(apiLevel);
  apiLevel_ = apiLevel;
  createSocket(host, port);
  scopeAssemblers_.clear();
  streamTypes_.clear();
  try {
    try {
      tolmServer_ = respondToHelloMsg(*session_, apiLevel_, serverVersion_);
      HeldSequence first = pollAndWaitForMsgRef(0, timeouts_.hello);
      checkBinaryHelloMsg(*first);
      noPollTracker_.restart();
    } catch (const ClientException& e) {
      closeSession();
      QX_THROW(ClientException(e));
    }
  } catch (...) {
    // A connection whose hello failed is not usable: never leave it looking connected.
    if (session_) closeSession();
    throw;
  }
  if (tolmServer_) {
    syncSetAcknowledged_ = true;
    return;
  }
  if (serverVersion_.isLessThan(Version(22, 2, 0))) {
    QX_LOG(warning) << "Data Server does not return acknowledged values for syncSet.";
  } else {
    syncSetAcknowledged_ = true;
  }
  if (serverVersion_.isLessThan(Version(0, 0, 63300))) {
    QX_LOG(warning) << "Data Server without support of transactions and high-level get.";
    return;
  }
  transactionSupport_ = true;
  highLevelGetSupport_ = true;
  newTransactionMessages_ = !serverVersion_.isLessThan(Version(22, 4, 0));
}

bool BinmsgConnection::respondToHelloMsg(ClientSocket& session, ApiLevel apiLevel, Version& serverVersion) {
  std::string hello;
  if (!session.readLine(hello, timeouts_.hello))
    QX_THROW(ApiTimeoutException(
        PlainMessage{"No hello from the data server within " + std::to_string(timeouts_.hello.count()) + " ms."}));
  Version minimum = Version::fromPackedNumber(27000);
  // Never destroyed: a thread left running at exit may still read them.
  static const auto& tolmExpression = *new std::regex(R"(qxServer V([0-9]+)\.([0-9]+) revision ([0-9]+)[\s\S]*)");
  static const auto& dataServerExpression =
      *new std::regex(R"(qxDataServer V([0-9]+)\.([0-9]+) revision ([0-9]+)[\s\S]*)");
  std::smatch match;
  std::string reply;
  bool tolm = false;
  if (std::regex_match(hello, match, tolmExpression)) {
    tolm = true;
    if (apiLevel >= 2) QX_THROW(ApiLevelException());
    reply = apiLevel == 1 ? "proto bin\n" : "proto bin 0\n";
    minimum = Version::fromPackedNumber(34346);
  } else if (std::regex_match(hello, match, dataServerExpression)) {
    reply = apiLevel >= 4 ? helloReplyV4() : helloReplyClassic();
  } else {
    QX_LOG(debug) << "Data Server hello string is not recognized: '" << hello << "'";
    std::string shown;
    for (const char c : utf8Prefix(hello, kShownHelloBytes)) {
      if (c == '\r') shown += "\\r";
      else if (c == '\t') shown += "\\t";
      else shown += c;
    }
    QX_THROW(ApiConnectionException(PlainMessage{"The peer sent '" + escapeForMessage(shown) +
                                                 (hello.size() > kShownHelloBytes ? "...'" : "'") +
                                                 " instead of a data server's hello: it is not a data server."}));
  }
  const std::string digits = match[3].str();
  std::uint32_t revision = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
  if (parsed.ec != std::errc{})
    QX_THROW(ApiConnectionException(PlainMessage{
        "The data server's hello gives revision " + digits + ", outside the accepted range 0 to " +
        std::to_string(std::numeric_limits<std::uint32_t>::max()) +
        ": this peer is not a data server this library can talk to. Check the host and port."}));
  serverVersion = Version::fromPackedNumber(revision);
  if (serverVersion.isLessThan(minimum)) {
    QX_LOG(error) << "Data Server v" << serverVersion << " is below minimum v" << minimum << " required by API "
                  << makeBuildVersion();
    QX_THROW(ApiConnectionException());
  }
  session.appendRaw(reply.data(), reply.size());
  session.write();
  return tolm;
}

void BinmsgConnection::checkBinaryHelloMsg(const SessionRawSequence& frame) {
  if (frame.type == kMsgHelloAck) return;
  if (frame.type == kMsgError) {
    BodyReader r(frame.data, frame.length);
    const std::uint16_t code = r.u16();
    if (frame.length < 3) QX_THROW(ApiServerException(code));
    const std::uint32_t n = r.u32();
    const std::uint8_t* text = r.take(n);
    QX_THROW(ApiServerException(code, std::string(reinterpret_cast<const char*>(text), n)));
  }
  QX_THROW(ApiConnectionException());
}

// ---------------------------------------------------------------- gets

HeldSequence BinmsgConnection::sendGet(const NodePath& path) {
  appendStringToMessage(body(), path.str());
  const std::uint16_t reference = frame(kMsgGet, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  {
    HeldSequence status = expectReply(reference, kMsgGetStatus, timeouts_.reply);
    handleCommandStatus(*status, path);
  }
  HeldSequence data = expectReply(reference, kMsgNodeData, timeouts_.reply);
  if (data->length < 6) reportCorruptedData();
  return data;
}

void BinmsgConnection::throwStringSetMismatch(const NodePath& path) {
  std::uint16_t held = 0;
  try {
    HeldSequence data = sendGet(path);
    held = BodyReader(data->data, data->length).u16();
  } catch (const QXException&) {
    // The text then names no type; the refusal is still what is reported.
  }
  QX_THROW(ClientException(PlainMessage{setTypeMismatchText(path.str(), held, RequestedValue::text)}, 0x801C));
}

double BinmsgConnection::getDoubleIntegerData(const NodePath& path, bool asInteger, std::int64_t& integer) {
  HeldSequence data = sendGet(path);
  BodyReader r(data->data, data->length);
  const std::uint16_t type = r.u16();
  if (type != 1 && type != 2 && type != 32 && type != 33)
    QX_THROW(ClientException(PlainMessage{getTypeMismatchText(path.str(), type, RequestedValue::number)}, 0x801C));
  if (r.u32() != 1) QX_THROW(QXException("A get command should only return a single value."));
  checkReplyPath(path, r.string());
  if (type == 32 || type == 33) r.skip(8);
  if (type == 1 || type == 32) {
    const double value = r.f64();
    integer = truncateToInt64(value);
    return value;
  }
  integer = r.i64();
  (void)asInteger;
  return static_cast<double>(integer);
}

double BinmsgConnection::getDoubleData(const NodePath& path) {
  startRequest(path.str());
  std::int64_t integer = 0;
  return getDoubleIntegerData(path, false, integer);
}

std::int64_t BinmsgConnection::getIntegerData(const NodePath& path) {
  startRequest(path.str());
  std::int64_t integer = 0;
  getDoubleIntegerData(path, true, integer);
  return integer;
}

std::complex<double> BinmsgConnection::getComplexData(const NodePath& path) {
  startRequest(path.str());
  HeldSequence data = sendGet(path);
  BodyReader r(data->data, data->length);
  if (const std::uint16_t type = r.u16(); type != 34)
    QX_THROW(ClientException(PlainMessage{getTypeMismatchText(path.str(), type, RequestedValue::complex)}, 0x801C));
  if (r.u32() != 1) QX_THROW(QXException("A get command should only return a single value."));
  checkReplyPath(path, r.string());
  r.skip(8);
  const double re = r.f64();
  const double im = r.f64();
  return {re, im};
}

std::vector<std::uint8_t> BinmsgConnection::getBinaryData(const NodePath& path) {
  startRequest(path.str());
  HeldSequence data = sendGet(path);
  BodyReader r(data->data, data->length);
  const std::uint16_t type = r.u16();
  if (type != 7 && type != 38)
    QX_THROW(ClientException(PlainMessage{getTypeMismatchText(path.str(), type, RequestedValue::text)}, 0x801C));
  if (r.u32() != 1) QX_THROW(QXException("The binary get command should only return a single value."));
  checkReplyPath(path, r.string());
  if (type == 38) r.skip(8);
  const std::uint32_t n = r.u32();
  const std::uint8_t* bytes = r.take(n);
  return std::vector<std::uint8_t>(bytes, bytes + n);
}

void BinmsgConnection::getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType) {
  startRequest(path.str());
  HeldSequence data = sendGet(path);
  BodyReader r(data->data, data->length);
  if (r.u16() != valueType) QX_THROW(ApiNotFoundException(path.str()));
  if (r.u32() != 1) QX_THROW(ApiNotFoundException(path.str()));
  checkReplyPath(path, r.string());
  const std::uint8_t* bytes = r.take(size);
  if (size) std::memcpy(sample, bytes, size);
}

// ---------------------------------------------------------------- sets

std::optional<BinmsgConnection::NumericValue> BinmsgConnection::setNumeric(const NodePath& path,
                                                                           std::uint16_t plainType,
                                                                           std::uint16_t syncType,
                                                                           std::uint32_t setValueType,
                                                                           SetValueMode mode) {
  const std::uint16_t reference = frame(mode == SetValueMode::sync ? syncType : plainType, true);
  if (mode == SetValueMode::transactional && !tolmServer_) {
    checkDueReplies();
    return std::nullopt;
  }
  session_->write();
  if (mode == SetValueMode::async) return std::nullopt;
  const ReplyClaim claim(requests_, reference);
  auto value = processSetNumericReply(reference, path, setValueType);
  if (!syncSetAcknowledged_) return std::nullopt;
  return value;
}

std::optional<BinmsgConnection::NumericValue> BinmsgConnection::processSetNumericReply(std::uint16_t reference,
                                                                                       const NodePath& path,
                                                                                       std::uint32_t setValueType) {
  std::uint32_t count = 0;
  {
    HeldSequence reply = pollAndWaitForMsgRef(reference, timeouts_.reply);
    if (reply->type == kMsgError) {
      const ErrorReply error = readErrorReply(*reply);
      if (error.code == 0x801C && setValueType == 34) throwComplexSetMismatch(path);
      if (error.text) QX_THROW(ApiServerException(error.code, *error.text));
      QX_THROW(ApiServerException(error.code));
    }
    if (reply->type != kMsgSetStatus) reportUnexpectedReply();
    count = handleCommandStatus(*reply, path);
  }
  (void)count;
  HeldSequence data = expectReply(reference, kMsgNodeData, timeouts_.reply);
  BodyReader r(data->data, data->length);
  const std::uint16_t type = r.u16();
  if (type == 1 || type == 2) {
    if (setValueType == 34) throwComplexSetMismatch(path);
  } else if (type != 34) {
    QX_THROW(QXException("Illegal data type in numeric reply during processing of set command."));
  }
  if (r.u32() != 1) QX_THROW(QXException("A set command should only return a single value as reply."));
  checkReplyPath(path, r.string());
  if (type != setValueType) return std::nullopt;
  NumericValue value;
  if (type == 1) {
    value.real = r.f64();
  } else if (type == 2) {
    value.integer = r.i64();
  } else {
    r.skip(8);
    value.real = r.f64();
    value.imag = r.f64();
  }
  return value;
}

std::optional<double> BinmsgConnection::setDoubleData(const NodePath& path, double value, SetValueMode mode) {
  startRequest(path.str());
  appendStringToMessage(body(), path.str());
  appendF64(body(), value);
  auto reply = setNumeric(path, kMsgSetDouble, kMsgSyncSetDouble, 1, mode);
  if (!reply) return std::nullopt;
  return reply->real;
}

std::optional<std::int64_t> BinmsgConnection::setIntegerData(const NodePath& path, std::int64_t value,
                                                             SetValueMode mode) {
  startRequest(path.str());
  appendStringToMessage(body(), path.str());
  appendI64(body(), value);
  auto reply = setNumeric(path, kMsgSetInteger, kMsgSyncSetInteger, 2, mode);
  if (!reply) return std::nullopt;
  return reply->integer;
}

std::optional<std::complex<double>> BinmsgConnection::setComplexData(const NodePath& path, std::complex<double> value,
                                                                     SetValueMode mode) {
  startRequest(path.str());
  appendStringToMessage(body(), path.str());
  appendF64(body(), value.real());
  appendF64(body(), value.imag());
  auto reply = setNumeric(path, kMsgSetComplex, kMsgSyncSetComplex, 34, mode);
  if (!reply) return std::nullopt;
  return std::complex<double>(reply->real, reply->imag);
}

void BinmsgConnection::setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode) {
  if (value.size() > 0xFFFFFFFFull) QX_THROW(ApiLengthException());
  startRequest(path.str());
  appendStringToMessage(body(), path.str());
  appendU32(body(), static_cast<std::uint32_t>(value.size()));
  appendRawBytes(body(), value.data(), value.size());
  const std::uint16_t reference = frame(mode == SetValueMode::sync ? kMsgSyncSetBytes : kMsgSetBytes, true);
  if (mode == SetValueMode::transactional && !tolmServer_) {
    checkDueReplies();
    return;
  }
  session_->write();
  if (mode == SetValueMode::async) return;
  const ReplyClaim claim(requests_, reference);
  std::uint32_t frames = 0;
  {
    HeldSequence reply = expectReply(reference, kMsgSetStatus, timeouts_.reply);
    if (tolmServer_) {
      frames = handleCommandStatus(*reply, path);
    } else {
      BodyReader r(reply->data, reply->length);
      const std::uint32_t status = r.u32();
      switch (status) {
        case 0: QX_THROW(ApiNotFoundException(path.str()));
        case 1: frames = 1; break;
        case 3: QX_THROW(ApiInvalidKeywordException(std::string(value.begin(), value.end())));
        case 4: throwStringSetMismatch(path);
        default: QX_THROW(ApiInternalException());
      }
    }
  }
  for (std::uint32_t i = 0; i < frames; ++i) {
    HeldSequence data = expectReply(reference, kMsgNodeData, timeouts_.reply);
    if (data->length < 6) reportCorruptedData();
    BodyReader r(data->data, data->length);
    if (r.u16() != 2) QX_THROW(QXException("Illegal data type of reply of the binary set command."));
    if (r.u32() != 1) QX_THROW(QXException("The binary set command should only return a single value."));
    checkReplyPath(path, r.string());
    if (r.i64() != static_cast<std::int64_t>(value.size())) QX_THROW(ApiInternalException());
  }
}

void BinmsgConnection::setStringData(const NodePath& path, const std::string& value, SetValueMode mode) {
  setBinaryData(path, std::vector<std::uint8_t>(value.begin(), value.end()), mode);
}

// ---------------------------------------------------------------- listing

std::vector<std::string> BinmsgConnection::checkListNodes(PathExpressionList& paths, std::uint32_t flags) {
  const std::string& joined = paths.joined();
  if (joined.find(',') != std::string::npos)
    QX_THROW(QXAPIException("Multiple path expressions are not allowed in listNodes().", 0x801C));
  startRequest(joined);
  appendStringToMessage(body(), joined);
  appendU32(body(), flags);
  const std::uint16_t reference = frame(kMsgListNodes, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  HeldSequence reply = expectReply(reference, kMsgListNodesReply, timeouts_.reply);
  std::string text;
  if (reply->length > 0) text.assign(reinterpret_cast<const char*>(reply->data), reply->length - 1);
  return splitOnCommaOrNewline(asciiLowerCopy(text));
}

std::vector<std::string> BinmsgConnection::listNodes(PathExpressionList& paths, std::uint32_t flags) {
  return checkListNodes(paths, flags);
}

std::string BinmsgConnection::listNodesJson(PathExpressionList& paths, std::uint32_t flags) {
  startRequest(paths.joined());
  appendStringToMessage(body(), paths.joined());
  appendU32(body(), flags);
  const std::uint16_t reference = frame(kMsgListNodesJson, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  HeldSequence reply = expectReply(reference, kMsgListNodesJsonReply, timeouts_.reply);
  const auto* text = reinterpret_cast<const char*>(reply->data);
  return reply->length ? std::string(text, strnlen(text, reply->length)) : std::string();
}

// ---------------------------------------------------------------- devices, sync, transactions

void BinmsgConnection::updateDevices() {
  startRequest();
  const std::uint16_t reference = frame(kMsgUpdateDevices, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  expectReply(reference, kMsgUpdateDevicesReply, timeouts_.reply);
}

void BinmsgConnection::connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                     const std::string& parameters) {
  startRequest();
  appendStringToMessage(body(), serial.toString());
  appendStringToMessage(body(), deviceInterfacesToString(interfaces));
  appendStringToMessage(body(), parameters);
  const std::uint16_t reference = frame(kMsgConnectDevice, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  expectReply(reference, kMsgConnectDeviceReply, timeouts_.device);
}

void BinmsgConnection::disconnectDevice(const DeviceSerial& serial) {
  startRequest();
  appendStringToMessage(body(), serial.toString());
  const std::uint16_t reference = frame(kMsgDisconnectDevice, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  expectReply(reference, kMsgDisconnectDeviceReply, timeouts_.device);
}

void BinmsgConnection::syncDataServer() {
  const std::uint16_t reference = frame(kMsgSync, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  expectReply(reference, kMsgSyncReply, timeouts_.sync);
  dropPendingData(false);
}

void BinmsgConnection::sync() {
  startRequest();
  if (tolmServer_)
    syncTolm();
  else
    syncDataServer();
}

void BinmsgConnection::echoDevice(const DeviceSerial& serial) {
  startRequest();
  if (tolmServer_)
    emulateEcho({serial.toLowerString()});
  else
    syncDataServer();
}

void BinmsgConnection::beginTransaction() {
  startRequest();
  if (tolmServer_) return;
  if (newTransactionMessages_) {
    frame(kMsgBeginTransaction, false);
  } else {
    appendU8(body(), 0);
    frame(kMsgTransaction, false);
  }
  inTransaction_ = true;
  checkDueReplies();
}

void BinmsgConnection::endTransaction() {
  startRequest();
  if (tolmServer_) {
    syncTolm();
    return;
  }
  std::uint16_t reference;
  if (newTransactionMessages_) {
    appendU64(body(), 60);
    reference = frame(kMsgEndTransaction, true);
  } else {
    appendU8(body(), 1);
    reference = frame(kMsgTransaction, true);
  }
  inTransaction_ = false;
  const ReplyClaim claim(requests_, reference);
  session_->write();
  // Every reply of the transaction's sets comes before the end's: a set's
  // error is raised once they have all come, so that none is left for the
  // next call to take (a set of a transaction longer than the references go
  // may even have gone out under this reference).
  const auto until = std::chrono::steady_clock::now() + timeouts_.sync;
  std::chrono::milliseconds wait = timeouts_.sync;
  std::exception_ptr firstError;
  // A refusal from before the transaction is raised once the end is in.
  const DeferredRefusals deferred(*this);
  while (true) {
    try {
      HeldSequence reply = pollAndWaitForMsgRef(reference, wait);
      if (reply->type == kMsgTransactionEndReply) break;
      if (reply->type == kMsgError) reportCommandError(*reply);
    } catch (const ApiServerException&) {
      if (!firstError) firstError = std::current_exception();
    }
    wait = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(1));
  }
  raiseInOrder(firstError);
}

// ---------------------------------------------------------------- poll

void BinmsgConnection::dropPendingData(bool warn) {
  pollCursor_.synchronise(receiveQueue_);
  bool marked = false;
  bool droppedUnsolicited = false;
  std::set<std::string> paths;
  // Scope data goes by whole shots only, as past the queue's bound: the rest
  // of a shot a poll has taken part of stays, so that the next poll completes
  // it instead of handing out its first part and zeros for the rest.
  std::vector<bool> inWholeShot;
  auto droppableScope = [&](std::size_t at) {
    if (inWholeShot.empty()) {
      inWholeShot.assign(receiveQueue_.size(), false);
      for (const std::vector<std::size_t>& shot : wholeScopeShots(receiveQueue_))
        if (shot.back() < waitCursor_.index)
          for (const std::size_t k : shot) inWholeShot[k] = true;
    }
    return inWholeShot[at];
  };
  std::optional<std::size_t> firstKept;
  if (pollCursor_.index < waitCursor_.index) countFramesExamined(waitCursor_.index - pollCursor_.index);
  while (pollCursor_.index < waitCursor_.index && pollCursor_.more(receiveQueue_)) {
    const std::size_t at = pollCursor_.index;
    SessionRawSequence& f = pollCursor_.next(receiveQueue_);
    if (!f.isAvailable() || requests_.isAwaited(f.reference)) continue;
    if (isScopeData(f) && !droppableScope(at)) {
      if (!firstKept) firstKept = at;
      continue;
    }
    if (f.reference == 0) {
      droppedUnsolicited = true;
      if (f.type == kMsgNodeData && f.length >= 8) {
        BodyReader r(f.data, f.length);
        r.skip(6);
        const std::uint16_t n = r.u16();
        if (r.remaining() >= n) paths.insert(std::string(reinterpret_cast<const char*>(r.take(n)), n));
      }
    }
    f.consume();
    marked = true;
  }
  // The next poll goes on from the first scope message kept.
  if (firstKept) pollCursor_.index = *firstKept;
  // Nothing waits that is older than now: the period starts again (left
  // expired, it would drop the next data the moment it came).
  noPollTracker_.restart();
  if (!marked) return;
  // Data the caller never polled is lost to it: the next poll of each path
  // says so, as after the queue's bound. A sync drops on request: no loss.
  if (warn)
    for (const std::string& p : paths) queueBound_.noteLoss(p);
  if (warn && droppedUnsolicited) {
    QX_LOG(warning) << "No poll within " << timeouts_.noPoll.count() / 1000
                    << " sec. Dropped pending data to avoid memory overflow.";
    std::string joined;
    for (const auto& p : paths) joined += (joined.empty() ? "" : ", ") + p;
    QX_LOG(debug) << "Dropped pending data for paths: " << joined;
  }
}

void BinmsgConnection::pollLending(QXEvent& event, std::uint64_t timeoutMs) {
  lendValues_ = true;
  try {
    poll(event, timeoutMs);
  } catch (...) {
    lendValues_ = false;
    throw;
  }
  lendValues_ = false;
}

std::optional<ClientConnection::PathNumber> BinmsgConnection::polledPathNumber() const {
  if (polledPathNumber_ == StreamValueTypes::kNoNumber) return std::nullopt;
  return PathNumber{polledPathNumber_, streamTypes_.generation()};
}

void BinmsgConnection::poll(QXEvent& event, std::uint64_t timeoutMs) {
  polledPathNumber_ = StreamValueTypes::kNoNumber;
  // A connection that ended (met by this poll or by any other call) still
  // gives what it received before the end; the end is raised once the queue
  // holds nothing more, by the receive that follows.
  if (!session_) QX_THROW(ApiConnectionException());
  lentFrame_.giveBack();
  event.valueType = 0;
  event.count = 0;
  const std::int64_t timeoutNs =
      timeoutMs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000000)
          ? std::numeric_limits<std::int64_t>::max() / 2
          : static_cast<std::int64_t>(timeoutMs) * 1000000;
  // The wait's deadline on the connection's clock, set once the queue is
  // empty (a tracker of its own would share the clock's ownership: two
  // atomic operations for every event polled).
  std::int64_t waitUntil = 0;
  bool armed = false;
  while (true) {
    clock_->update();
    noPollTracker_.restart();
    pollCursor_.synchronise(receiveQueue_);
    while (pollCursor_.more(receiveQueue_)) {
      SessionRawSequence& f = pollCursor_.next(receiveQueue_);
      if (!f.isAvailable()) continue;
      if (f.type != kMsgNodeData || f.reference != 0) {
        f.consume();
        continue;
      }
      // A message that cannot be read costs its own path only: consumed,
      // its gap flagged as loss, and only the path's first refusal of the
      // connection raised (naming it); the poll goes on after it.
      BodyReader r(f.data, f.length);
      std::string_view path;
      std::uint16_t valueType = 0;
      // The refusals of the stream's types are raised once a path already.
      bool typeChecked = false;
      try {
        valueType = r.u16();
        const std::uint32_t count = r.u32();
        // Read in place: a data message's path is copied only into the event.
        path = r.stringView();
        const std::uint32_t pathNumber = streamTypes_.check(valueType, path);
        typeChecked = true;
        if (pathNumber == StreamValueTypes::kRefused) {
          // Its node's refusal was raised before: the poll goes on with the others.
          f.consume();
          queueBound_.noteLoss(path);
          continue;
        }
        if (valueType == 35) {
          auto& assembler = scopeAssemblers_[std::string(path)];
          if (!assembler)
            assembler = std::make_unique<ScopeShotAssembler>(receiveQueue_, clock_, std::string(path), apiLevel_,
                                                             toNs(timeouts_.scopeContinuation));
          if (assembler->addMessage(event, pollCursor_)) return;
          continue;
        }
        const bool lend = lendValues_ && canLendValues(valueType, count, r.remaining());
        if (lend) lentFrame_.lend(f, queueLife()); else f.consume();
        if (!valueBytesMatchCount(valueType, count, r.position(), r.remaining()))
          reportCorruptedData("The data message of path '" + escapeForMessage(path) + "' with value type " +
                              std::to_string(valueType) + " announces " +
                              std::to_string(announcedValues(valueType, count, r.position(), r.remaining())) +
                              " values in " +
                              std::to_string(r.remaining()) + " bytes.");
        event.valueType = valueType;
        event.count = count;
        if (path.size() > 255)
          QX_THROW(ReceiveLimitException("its path is " + std::to_string(path.size()) +
                                         " bytes, more than the 255 bytes a poll event holds"));
        setEventPath(event, path);
        if (lend) lendEventValues(r.position(), event); else setEventData(r.position(), r.end(), event);
        polledPathNumber_ = pathNumber;
        return;
      } catch (const QXException& error) {
        lentFrame_.giveBack();
        f.consume();
        event.valueType = 0;
        event.count = 0;
        queueBound_.noteLoss(path);
        if (!typeChecked && !path.empty()) throw;
        if (!streamTypes_.firstRefusal(path)) continue;
        const std::string named = quotedInput(path);
        if (error.message().find(named) != std::string::npos) throw;
        const auto* limit = dynamic_cast<const ReceiveLimitException*>(&error);
        const std::string text = "the data message of path " + named + " with value type " +
                                 std::to_string(valueType) + " cannot be read" +
                                 (limit != nullptr ? ": " + limit->detail() : std::string()) +
                                 "; its messages that cannot be read are dropped (the gap is flagged as data loss).";
        QX_LOG(error) << text;
        if (limit != nullptr) QX_THROW(ApiLengthException(PlainMessage{"The" + text.substr(3)}));
        if (dynamic_cast<const ApiLengthException*>(&error) != nullptr) QX_THROW(ApiLengthException(text));
        QX_THROW(QXException(error.message() + " In " + text, error.code()));
      }
    }
    receiveFrames();
    for (auto& [p, assembler] : scopeAssemblers_)
      if (assembler->checkContinuation(event)) return;
    clock_->update();
    if (!armed) {
      waitUntil = clock_->now() + timeoutNs;
      armed = true;
      continue;
    }
    const std::int64_t left = waitUntil - clock_->now();
    if (left < 0) return;
    pollCursor_.synchronise(receiveQueue_);
    if (!pollCursor_.more(receiveQueue_)) advance(std::chrono::nanoseconds(left), false);
  }
}

// ---------------------------------------------------------------- vectors

bool BinmsgConnection::cancelRequested(const std::shared_ptr<CancelCallback>& cancel) const {
  return cancel && cancel->isCancelled();
}

void BinmsgConnection::setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                 std::uint64_t count, SetValueMode mode) {
  startRequest(path.str());
  const std::size_t elementSize = vectorElementTypeSize(elementType);
  if (elementSize == 0) QX_THROW(ApiLengthException());
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (elementType == QX_VECTOR_ELEMENT_TYPE_ASCIIZ)
    count = count && bytes ? strnlen(reinterpret_cast<const char*>(bytes), count) : 0;
  const std::uint64_t blockSize = 1024 / elementSize;
  const auto cancel = cancelCallback_.lock();
  const auto progress = progressCallback_.lock();
  const std::uint16_t reference = takeReference();
  // The answers to blocks after a refused one are still to come when the
  // upload fails; they end with the claim, never taken for errors of the next call.
  ReplyClaim claim(requests_, reference);
  const std::uint64_t total = count;
  std::uint64_t remaining = count;
  std::uint64_t offset = 0;
  std::uint64_t blocks = 0;
  std::uint64_t acknowledged = 0;
  // An empty vector is complete from the start.
  auto reportProgress = [&] {
    if (progress) progress->onProgress(total == 0 ? 1.0 : static_cast<double>(total - remaining) / total);
  };
  // Raised in the middle, a refusal from before would leave the blocks framed
  // so far to go out with the next call's write: it is raised at the end.
  std::optional<DeferredRefusals> deferred(std::in_place, *this);
  // "Provided buffer is too small" alone would blame the caller's buffer:
  // a length refusal of the server names the upload, its size and the limit.
  auto refuse = [&](const ErrorReply& error) {
    const std::string said = error.text ? shortenQuotedInputs(*error.text) : std::string();
    if (error.code == QX_ERROR_LENGTH) {
      const std::uint64_t size = total * elementSize;
      std::string text = "The data server refused the upload of " + std::to_string(size) + " bytes (" +
                         std::to_string(total) + " elements) to " + quotedInput(path.str()) + " as too long" +
                         (said.empty() ? "." : ": " + said);
      if (size > kServerVectorLimitBytes)
        text += " It takes at most " + std::to_string(kServerVectorLimitBytes) + " bytes (64 MiB) in one vector.";
      QX_THROW(ApiServerException(PlainMessage{std::move(text)}, error.code));
    }
    if (said.empty()) QX_THROW(ApiServerException(error.code));
    QX_THROW(ApiServerException(error.code, said));
  };
  auto scanAcknowledgements = [&](bool duringSend) -> std::optional<ErrorReply> {
    waitCursor_.synchronise(receiveQueue_);
    if (noPollTracker_.hasExpired()) dropPendingData(true);
    std::optional<ErrorReply> refusal;
    while (waitCursor_.more(receiveQueue_)) {
      SessionRawSequence& f = waitCursor_.next(receiveQueue_);
      if (!f.isAvailable() || f.reference != reference) continue;
      f.consume();
      if (duringSend) {
        ++acknowledged;
        if (f.type == kMsgError) refuse(readErrorReply(f));
        if (f.type != kMsgVectorBlockAck) reportCommandError(f);
        continue;
      }
      ++acknowledged;
      if (f.type == kMsgError)
        refusal = readErrorReply(f);
      else if (f.type != kMsgVectorBlockAck)
        refusal = ErrorReply{0x800E, std::nullopt};
    }
    return refusal;
  };
  while (remaining > 0 || blocks == 0) {
    if (cancelRequested(cancel)) break;
    if (session_->isWriteBlocked()) {
      session_->waitForActivity(std::chrono::milliseconds(1));
    } else {
      const std::uint64_t n = std::min(blockSize, remaining);
      auto& b = body();
      appendStringToMessage(b, path.str());
      appendU64(b, total);
      appendU64(b, offset);
      appendU32(b, static_cast<std::uint32_t>(n));
      appendU8(b, static_cast<std::uint8_t>(elementType));
      appendRawBytes(b, bytes ? bytes + offset * elementSize : nullptr, n * elementSize);
      session_->transfer(kMsgVectorBlock, reference);
      ++blocks;
      reportProgress();
      offset += n;
      remaining -= n;
    }
    if (flushTracker_.checkExpired()) {
      flushTracker_.restart();
      receiveFrames();
      raiseForeignError(0);
      scanAcknowledgements(true);
    }
  }
  reportProgress();
  if (mode == SetValueMode::transactional && !tolmServer_) {
    claim.leaveUnattended();
    return;
  }
  session_->write();
  clock_->update();
  DeadlineTracker ackTracker(clock_, toNs(timeouts_.vectorAck), 0);
  ackTracker.restart();
  while (acknowledged < blocks) {
    receiveFrames();
    const std::uint64_t before = acknowledged;
    const auto refusal = scanAcknowledgements(false);
    if (acknowledged != before) {
      clock_->update();
      ackTracker.restart();
    }
    if (refusal) refuse(*refusal);
    if (acknowledged >= blocks) break;
    if (ackTracker.checkExpired()) raiseTimeout(timeouts_.vectorAck);
    if (cancelRequested(cancel)) break;
    session_->waitForActivity(ackTracker.remaining());
  }
  deferred.reset();
  raiseKeptRefusal();
}

// ---------------------------------------------------------------- get nodes

LazyNodeEvents BinmsgConnection::getNodes(PathExpressionList& paths, std::uint32_t flags) {
  startRequest(paths.joined());
  const ReplyClaim claim(requests_, frameGetNodes(paths, flags));
  session_->write();
  return receiveNodes(claim.reference());
}

std::uint16_t BinmsgConnection::frameGetNodes(PathExpressionList& paths, std::uint32_t flags) {
  appendStringToMessage(body(), paths.joined());
  appendU32(body(), flags);
  return frame(kMsgGetNodes, true);
}

LazyNodeEvents BinmsgConnection::receiveNodes(std::uint16_t reference) {
  LazyNodeEvents events;
  {
    HeldSequence countReply;
    try {
      countReply = pollAndWaitForMsgRef(reference, timeouts_.reply);
    } catch (const ApiTimeoutException&) {
      appendU32(body(), 1);
      appendU16(body(), reference);
      frame(kMsgCancel, true);
      session_->write();
      throw;
    }
    if (countReply->type != kMsgGetNodesCount) reportCommandError(*countReply);
    const std::uint32_t expected = BodyReader(countReply->data, countReply->length).u32();
    events.reserve(std::min<std::uint32_t>(expected, 65536));
  }
  bool failed = false;
  while (true) {
    HeldSequence f = pollAndWaitForMsgRef(reference, timeouts_.reply);
    if (f->type == kMsgNodeData) {
      events.push_back(std::make_unique<BinmsgLazyNodeEvent>(std::move(f), queueLife()));
    } else if (f->type == kMsgError) {
      BodyReader r(f->data, f->length);
      const std::uint16_t code = r.u16();
      const std::string path = asciiLowerCopy(r.string());
      QX_LOG(error) << "Getting node '" << path << "' failed with error " << code << ".";
      failed = true;
    } else if (f->type == kMsgGetNodesEnd) {
      if (failed)
        QX_THROW(QXException(
            "Getting one or more nodes from the data server failed. Refer to the log file for details."));
      return events;
    } else {
      QX_THROW(QXException("Unexpected message from the data server while getting node data."));
    }
  }
}

// ---------------------------------------------------------------- Tolm sync and echo

void BinmsgConnection::syncTolm() {
  PathExpressionList root(std::vector<std::string>{""});
  std::vector<std::string> devices;
  for (auto& name : checkListNodes(root, 0))
    if (name.size() >= 3 && name.compare(0, 3, "dev") == 0) devices.push_back(name);
  emulateEcho(devices);
}

namespace {
std::uint32_t drawEchoValue() {
  static std::mutex mutex;
  static std::mt19937_64 generator(static_cast<std::uint64_t>(std::llabs(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count())));
  std::lock_guard lock(mutex);
  return static_cast<std::uint32_t>(generator());
}
}  // namespace

void BinmsgConnection::emulateEcho(const std::vector<std::string>& devices) {
  const std::int64_t echo = drawEchoValue();
  for (const auto& d : devices) {
    sendSubscription(NodePath("/" + d + "/status/echoread"), true);
    appendStringToMessage(body(), NodePath("/" + d + "/status/echowrite").str());
    appendI64(body(), echo);
    frame(kMsgSetInteger, true);
    session_->write();
  }
  waitResponseTolm(devices, echo);
  for (const auto& d : devices) sendSubscription(NodePath("/" + d + "/status/echoread"), false);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void BinmsgConnection::waitResponseTolm(const std::vector<std::string>& devices, std::int64_t echoValue) {
  // The echo frames are picked out of the receive queue; everything else
  // stays there for the caller's next poll.
  std::vector<std::string> pending;
  for (const auto& d : devices) pending.push_back(NodePath("/" + d + "/status/echoread").str());
  clock_->update();
  DeadlineTracker tracker(clock_, toNs(timeouts_.echo), 0);
  tracker.restart();
  QueueCursor cursor;
  while (!pending.empty()) {
    noPollTracker_.restart();
    cursor.synchronise(receiveQueue_);
    while (cursor.more(receiveQueue_) && !pending.empty()) {
      SessionRawSequence& f = cursor.next(receiveQueue_);
      if (!f.isAvailable() || f.type != kMsgNodeData || f.reference != 0) continue;
      BodyReader r(f.data, f.length);
      if (r.remaining() < 8) continue;
      const std::uint16_t valueType = r.u16();
      const std::uint32_t count = r.u32();
      if (valueType != 2 || count == 0) continue;
      const std::string path = asciiLowerCopy(r.string());
      auto it = std::find(pending.begin(), pending.end(), path);
      if (it == pending.end()) continue;
      bool matched = false;
      for (std::uint32_t i = 0; i < count && r.remaining() >= 8; ++i)
        if (r.i64() == echoValue) matched = true;
      if (!matched) continue;
      f.consume();
      pending.erase(it);
    }
    if (pending.empty()) break;
    receiveFrames();
    if (tracker.checkExpired()) raiseTimeout(timeouts_.echo);
    cursor.synchronise(receiveQueue_);
    if (!cursor.more(receiveQueue_)) session_->waitForActivity(std::min<std::chrono::nanoseconds>(tracker.remaining(), std::chrono::milliseconds(2)));
  }
  noPollTracker_.restart();
}

}  // namespace qorvex
