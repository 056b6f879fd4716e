#pragma once
// The stored data model "Sonoverum": thirteen entities, each made by its own
// class. The model is built once; every coordinator of the program's store
// shares it.
#include "ManagedObjectModel.h"

#include <memory>

namespace CVLDataModel {

inline const QString kModelName = QStringLiteral("Sonoverum");

// The current model (built on first use, then shared).
std::shared_ptr<const pf::ManagedObjectModel> model();
// A new copy of the current model.
std::shared_ptr<pf::ManagedObjectModel> buildModel();

// The model before an effect could be enabled by more than one preset: the
// effect's `presetMedia` and `presetInput` were single presets. Stores of this
// shape were written by earlier versions of the program.
std::shared_ptr<const pf::ManagedObjectModel> modelWithOnePresetPerEffect();
// Every earlier model whose stores the program migrates, oldest first.
QList<std::shared_ptr<const pf::ManagedObjectModel>> olderModels();

} // namespace CVLDataModel
