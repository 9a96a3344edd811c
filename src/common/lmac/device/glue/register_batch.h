#pragma once
// A batch of register writes that the station layer holds around a series of
// device calls (the parameters of every queue), so that their writes leave in as
// few register-write commands as their reads allow. What is still held goes when
// the batch ends, before the caller goes on.
//
// PASSIVE_LEVEL. Without a device it holds nothing.

namespace zel {

struct DevGlueHandle;
struct HalState;

class [[nodiscard]] DevRegisterBatch {
public:
    explicit DevRegisterBatch(DevGlueHandle* glue);
    ~DevRegisterBatch();
    DevRegisterBatch(const DevRegisterBatch&) = delete;
    DevRegisterBatch& operator=(const DevRegisterBatch&) = delete;

private:
    HalState* hal_;
};

} // namespace zel
