// Open, plan and apply in one call, as the tools do in turn: the tests' way to edit an archive
// file with a plan written inline.
#pragma once

#include <filesystem>
#include <functional>

#include "archive_edit.h"

namespace dkl::tools {

using EditPlanner = std::function<ArchiveEdit(const Archive&)>;

struct EditOptions {
  bool plan_needs_local_headers = false;
  EditMethod method = EditMethod::kCheapest;
};

inline Result<EditOutcome> EditArchiveFile(const std::filesystem::path& path,
                                           const EditPlanner& plan, EditOptions options = {}) {
  Result<OpenedArchive> opened = OpenedArchive::Open(path, options.plan_needs_local_headers);
  if (!opened.ok()) return opened.failure();
  return opened.value().Apply(plan(opened.value().archive()), options.method);
}

}  // namespace dkl::tools
