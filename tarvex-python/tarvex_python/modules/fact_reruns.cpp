// Which module facts must run again in the next round: what each fact read while it ran, and
// the changes that mark those readers dirty. Most facts read nothing that changes after the
// first round, so skipping the clean ones makes every later round cost only what changed.
#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {

void ModuleEvaluation::mark_every_fact_dirty() {
  schedule_.mark_every_fact_dirty();
  clear_inner_attribute_slots();
}

// An attribute run runs as one fact, in the slot of its first fact; the others never run.
void ModuleEvaluation::clear_inner_attribute_slots() {
  for (size_t i = 0; i < attribute_run_last_.size(); i = attribute_run_last_[i] + 1)
    schedule_.clear(5, i + 1, attribute_run_last_[i] + 1);
}

// Keeps the flat copy of the module's doubts, and wakes the readers of its getattr hook:
// reading an attribute of a module reads whether the module's doubts hold module_getattr.
void ModuleEvaluation::note_module_uncertainty(ModuleId module, ModuleUncertainty code,
                                               bool added) {
  if (module.index() < module_doubt_bits_.size())
    module_doubt_bits_[module.index()] |= ModuleValue::bit(code);
  if (added && code == ModuleUncertainty::ModuleGetattr &&
      module.index() < getattr_readers_.size()) {
    has_getattr_hook_[module.index()] = 1;
    schedule_.notify(getattr_readers_[module.index()]);
  }
}

} // namespace tarvex
