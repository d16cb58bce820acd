#pragma once
// What the job server keeps per connection: the log target that stands for the client connection,
// and the job record in the connection's data slot.
#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/QVTypes.h"
#include "platform/rtl/Object.h"

namespace qv {

class TcpConnection;

// A log target: UpdateAppLog sends the lines of a job that names it to the job's client.
class TJobConnection : public TObject {
public:
    explicit TJobConnection(TcpConnection& connection) : connection_(&connection) {}
    // Keeps another job's connection alive while lines are written to it.
    explicit TJobConnection(std::shared_ptr<TcpConnection> connection)
        : keep_(std::move(connection)), connection_(keep_.get()) {}

    TcpConnection& Connection() const { return *connection_; }

private:
    std::shared_ptr<TcpConnection> keep_;
    TcpConnection* connection_;
};

// The job record: VarValue1 is the job id, VarValue2 the user of job 16. EnteredGroup is the
// serialised group the job entered (-1 none), which its disconnect leaves.
class TJobRecord : public T2VarRec {
public:
    explicit TJobRecord(std::int32_t jobId) : T2VarRec(Variant(jobId), Variant()), JobId(jobId) {}
    std::int32_t JobId;
    std::atomic<int> EnteredGroup{-1};
};

using TJobRecordPtr = std::shared_ptr<TJobRecord>;

}  // namespace qv
