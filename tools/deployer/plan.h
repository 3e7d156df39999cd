// The deployment plan: for each template on the media, the ordered steps the engine runs on a
// freshly booted machine, or the problems that keep the template from running.
#pragma once

#include <string>
#include <vector>

#include "media.h"

namespace brevault::deployer {

struct TemplatePlan {
  std::string fileName;
  std::string name;
  std::vector<std::string> steps;
  std::vector<std::string> problems;  // empty when the template can run
};

// Checks every template against the scripts and download records of the media (the same task
// check the library applies when a template is saved), then against the files those records
// name, and lists its steps in order. Account passwords never appear.
std::vector<TemplatePlan> PlanDeployment(const Media& media);

// The plan as the text written to Logs/deployment-plan.txt.
std::string PlanText(const Media& media, const std::vector<std::string>& layoutProblems,
                     const std::vector<TemplatePlan>& plans);

}  // namespace brevault::deployer
