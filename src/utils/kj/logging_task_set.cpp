#include "utils/kj/logging_task_set.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/task_failure.hpp"

namespace qorvex::kj_asio {
namespace {

QXException asQXException(const utils::ts::ExceptionOr<void>& failed) {
  try {
    failed.unwrap();
  } catch (const QXException& e) {
    return e;
  } catch (const kj::Exception& e) {
    return QXException(std::string("Unexpected exception occurred: ") + kj::str(e).cStr());
  } catch (const std::exception& e) {
    return QXException(std::string("std::exception occurred: ") + e.what());
  } catch (...) {
  }
  return QXException("Unexpected exception occurred.");
}

}  // namespace

void LoggingTaskSet::LoggingErrorHandler::taskFailed(kj::Exception&& exception) {
  detail::logTaskFailure(kj::mv(exception));
}

void LoggingTaskSet::fireAndForget(Hopefully<void>&& work, std::string name) {
  tasks_.add(work.then([name = std::move(name)](utils::ts::ExceptionOr<void>&& result) {
    if (result.hasValue()) return;
    const QXException logged = asQXException(result);
    QX_LOG(trace) << "An exception occurred when executing " << name << ": " << describeException(logged);
  }));
}

void LoggingTaskSet::fireAndForget(kj::Promise<void>&& work, std::string name) {
  tasks_.add(work.catch_([name = std::move(name)](kj::Exception&& e) {
    QX_LOG(trace) << "An exception occurred when executing " << name << ": " << kj::str(e).cStr();
  }));
}

}  // namespace qorvex::kj_asio
