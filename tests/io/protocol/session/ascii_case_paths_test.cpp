// The connections' paths keep their letters in a locale that maps 'i' and
// 'I' to other bytes: events, reply checks and data-loss flags compare and
// case-map paths by ASCII rules only.
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/api_deserialization.hpp"
#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"
#include "io/protocol/session/binmsg/client/reply_path.hpp"
#include "io/protocol/session/capnp/client/event_filler.hpp"
#include "qorvex/records.h"
#include "support/turkish_locale.hpp"
#include "utils/node_path.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex {
namespace {

std::string pathOf(const QXEvent& event) { return std::string(event.path, ::strnlen(event.path, sizeof(event.path))); }

// Whether a data frame of `dropped`, pushed out of a full receive queue, is
// reported as a loss of `polled`.
std::string lossReported(const std::string& dropped, const std::string& polled) {
  std::vector<std::uint8_t> body = {2, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(dropped.size()), 0};
  body.insert(body.end(), dropped.begin(), dropped.end());
  body.resize(body.size() + 16);
  ReceiveQueue queue;
  SessionRawSequence& frame = queue.emplace_back();
  frame.type = kMsgNodeData;
  frame.data = body.data();
  frame.length = static_cast<std::uint32_t>(body.size());
  frame.sequenceNumber = 1;
  ReceiveQueueBound bound(1);
  bound.enforce(queue);
  return bound.takeLoss(polled) ? "lost" : "not lost";
}

using test::LocaleCase;

class WirePathsInTurkishLocale : public test::TurkishLocaleTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(WirePathsInTurkishLocale, MapAsInTheCLocale) { EXPECT_EQ(GetParam().result(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Paths, WirePathsInTurkishLocale,
    ::testing::Values(
        LocaleCase{"BinmsgEventPathIsUpperCased",
                   [] {
                     QXEvent event{};
                     setEventPath(event, "/dev1/sigins/0/sample");
                     return pathOf(event);
                   },
                   "/DEV1/SIGINS/0/SAMPLE"},
        LocaleCase{"StreamedEventPathIsUpperCased",
                   [] {
                     QXEvent event{};
                     writeEventPath(event, "/dev1/sigins/0/sample");
                     return pathOf(event);
                   },
                   "/DEV1/SIGINS/0/SAMPLE"},
        LocaleCase{"ReplyInOtherCaseNamesTheRequestedPath",
                   [] {
                     return replyNamesRequestedPath(NodePath("/dev1/sigins/0"), "/DEV1/SIGINS/0/RANGE") ? "named"
                                                                                                       : "other";
                   },
                   "named"},
        LocaleCase{"DroppedDataIsALossOfThePathInAnyCase",
                   [] { return lossReported("/DEV1/SIGINS/0/SAMPLE", "/dev1/sigins/0/sample"); }, "lost"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
