#pragma once
// The road as the command-line batch and the remote-control server drive it: each of their
// operations becomes one of the road's steps with its origin as a value. These adapters hold no
// state of their own; the road owns them.
//
// Thread: GUI thread only.

#include "batchrun.h"
#include "jobcontrol.h"

namespace mvx {

class JobRoad;

class RoadBatch final : public BatchJob {
public:
    explicit RoadBatch(JobRoad& road) : mRoad(road) {}

    std::string gcodeFolder() const override;
    std::string lastConvertedFile() const override;
    bool simulation() const override;
    void reduceLayout() override;
    void selectMode(int mode) override;
    void readFile(const std::string& path, BatchStepDone done) override;
    void convert(BatchStepDone done) override;
    bool uploadFailed() const override;
    void initialise(BatchStepDone done) override;
    void execute(BatchStepDone done) override;
    bool gcodeLoaded() const override;
    bool batchMode() const override;
    void setExitStatus(int status) override;
    void closeProgram() override;

private:
    JobRoad& mRoad;
};

class RoadRemote final : public JobControl {
public:
    explicit RoadRemote(JobRoad& road) : mRoad(road) {}

    void JobInit(JobAnswer answer) override;
    bool JobExtend() override;
    bool JobReduce() override;
    bool JobShow() override;
    bool JobHide() override;
    void JobRead(const std::string& fileName, JobAnswer answer) override;
    void JobDraw(const std::string& fileName, JobAnswer answer) override;
    void JobCreate(JobAnswer answer) override;
    void JobExecute(JobAnswer answer) override;
    void JobVerify(JobAnswer answer) override;
    bool JobMode(int mode) override;
    bool JobShow3D() override;
    void JobStop(JobAnswer answer) override;
    void JobStatusText(const std::string& text) override;

private:
    JobRoad& mRoad;
};

}  // namespace mvx
