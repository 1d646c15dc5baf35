#pragma once

#include "results/RunFolder.h"

#include <QLatin1String>
#include <QString>

// The question asked before anything is deleted.
inline constexpr QLatin1String deleteConfirmationText("Are you sure delete all pages?");

enum class DeleteOutcome
{
    Refused,       // the root save directory text is empty
    AllDeleted,    // the run folders and the root itself are gone
    CantDeleteAll, // something stayed behind
};

inline constexpr QLatin1String allFilesDeletedText("All files deleted");
inline constexpr QLatin1String cantDeleteAllText("Can't delete all files");
inline constexpr QLatin1String emptyRootRefusedText("Root save directory is empty");

// The message that tells the user the outcome.
QString deleteOutcomeMessage(DeleteOutcome outcome);

// Deletes the saved pages of every numbered run folder under root, in
// increasing order, removes each emptied folder, and finally the root once
// nothing else is left in it. Only plain files directly inside a run folder
// are deleted; a symbolic link is removed as a link and sub-folders stay, so
// a run folder that holds one stops the walk.
DeleteOutcome deleteSavedPages(const QString &root);
