// The JSON of a finding and of every record inside it, shared by the check report and the
// candidate documents.
#pragma once

#include <vector>

#include "tarvex_cli/json/json_writer.h"
#include "tarvex_python/findings/finding.h"

namespace tarvex {

void serialize_finding(JsonWriter &w, const Finding &finding);
// The findings array; `workers` threads besides this one render it (0: all here).
void serialize_findings(JsonWriter &w, const std::vector<Finding> &findings, unsigned workers = 0);
void serialize_subject(JsonWriter &w, const Subject &subject);
void serialize_definition_ref(JsonWriter &w, const DefinitionRef &definition);
void serialize_removal_risk_summary(JsonWriter &w, const RemovalRiskSummary &risk);
void serialize_blocker(JsonWriter &w, const Blocker &blocker);
void serialize_evidence(JsonWriter &w, const Evidence &evidence);
void serialize_uncertainty(JsonWriter &w, const Uncertainty &uncertainty);

} // namespace tarvex
