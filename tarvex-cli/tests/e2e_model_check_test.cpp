// The model's own invariant check over every end-to-end fixture project: the project is loaded
// in process, as the binary loads it, and the finished model must keep every rule.
#include <filesystem>
#include <gtest/gtest.h>

#include "tarvex_core/semantic/semantic_model_check.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

TEST(EndToEndModelCheckTest, EveryFixtureProjectLoadsIntoAModelThatKeepsItsRules) {
  size_t checked = 0;
  for (const fs::directory_entry &entry :
       fs::directory_iterator(fs::path(TARVEX_SOURCE_DIR) / "tests/e2e")) {
    fs::path project = entry.path() / "project";
    if (!fs::is_directory(project))
      continue;
    auto loaded = load_project_sources(ProjectRequest{project, {}, std::nullopt});
    if (!loaded.ok())
      continue; // a fixture of a project error has no model
    EXPECT_EQ(check_semantic_model(loaded->model, SemanticModelStage::Complete),
              std::vector<std::string>{})
        << entry.path().filename();
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace tarvex
