/*
 * Delivers updates earlier runs left begun, only if the workstation's mark can be taken now.
 */
#include "ui/UpdatesLeftBehind.h"

#include "procedure/WorkstationUpdateMark.h"
#include "records/UpdateRecordKeeping.h"

UpdatesLeftBehind RecordUpdatesLeftBehind() {
  WorkstationUpdateMark noUpdate;
  // The mark is held elsewhere, so an empty result is returned.
  if (!noUpdate.TryTake(WorkstationUpdateMark::Use::kOther)) return UpdatesLeftBehind();
  return DeliverUpdatesLeftBehindOfThisUser();
}
