// Which module facts must run again in the next round: what each fact read while it ran, and
// the changes that mark those readers dirty. Most facts read nothing that changes after the
// first round, so skipping the clean ones makes every later round cost only what changed.
#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {

// Every fact runs through its syntax, so the first round skips none of those that the reads
// resolved ahead showed to give nothing.
void ModuleEvaluation::rerun_every_fact(bool every) {
  rounds_->schedule.rerun_every_fact(every);
  if (every) {
    rounds_->schedule.forget_first_run_skips();
    clear_inner_attribute_slots();
  }
}

void ModuleEvaluation::mark_every_fact_dirty() {
  rounds_->schedule.mark_every_fact_dirty();
  clear_inner_attribute_slots();
}

// An attribute run runs as one fact, in the slot of its first fact; the others never run.
void ModuleEvaluation::clear_inner_attribute_slots() {
  for (size_t i = 0; i < rounds_->attribute_run_last.size(); i = rounds_->attribute_run_last[i] + 1)
    rounds_->schedule.clear(5, i + 1, rounds_->attribute_run_last[i] + 1);
}

// Keeps the flat copy of the module's doubts, and wakes the readers of its getattr hook:
// reading an attribute of a module reads whether the module's doubts hold module_getattr.
void ModuleEvaluation::note_module_uncertainty(ModuleId module, ModuleUncertainty code,
                                               bool added) {
  if (module.index() < rounds_->module_doubt_bits.size())
    rounds_->module_doubt_bits[module.index()] |= ModuleValue::bit(code);
  if (added && code == ModuleUncertainty::ModuleGetattr &&
      module.index() < rounds_->getattr_readers.size()) {
    has_getattr_hook_[module.index()] = 1;
    rounds_->schedule.notify(rounds_->getattr_readers[module.index()]);
  }
}

} // namespace tarvex
