// The tests' thread keeps what its file functions learn (directory listings, refused unnamed files) in
// a FileState for the whole run, as the program's main thread does.
#include <gtest/gtest.h>

#include <memory>

#include "platform/files/FileState.h"

namespace {

class FileStateEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { state_ = std::make_unique<kestrune::FileState>(); }
  void TearDown() override { state_.reset(); }

 private:
  std::unique_ptr<kestrune::FileState> state_;
};

const ::testing::Environment* const kFileState = ::testing::AddGlobalTestEnvironment(new FileStateEnvironment);

}  // namespace
