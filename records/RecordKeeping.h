// Where an update's record could be kept: the user's history, and (with the department's
// database set up) the outbox for it. A record lost in either is told after the update's own
// final message, and changes nothing of how the update ended. Plain data.
#pragma once

struct RecordKeeping {
  bool history = true;
  bool centralCopy = true;
};
