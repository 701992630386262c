#pragma once

#include "common/picturestore.h"

#include <QString>

#include <functional>

class RefusedPictures;

// Pictures attached to conversation messages, remembered by what names them for good (the
// marketplace's path of the attachment, or its message and name) rather than by the address
// they are fetched from, which may carry a signature that changes with every ask. An attachment
// settled in this program's run is not asked for, fetched or told again when its conversation
// is read again: a kept one keeps its one file, a refused one stays refused. One whose download
// failed is not settled: a later read fetches it again. Safe from any thread.
namespace AttachmentPictures {

struct Settled
{
    QString file;         // the local name in the folder; empty when the attachment has none
    bool refused = false; // no fit picture, now or earlier in this run
    bool missing = false; // the download failed: `file` is the name it will have
};

// Settles the attachment named for good by `key` (which names the marketplace as well) into
// `folder`, which ends with a separator. `fixedName`, when not empty, is the local name, and a
// file of that name settles it without any request; otherwise the name is `nameFor` the address.
// `address` asks the marketplace for the download address (empty: nothing to fetch, no name),
// `fetch` downloads it; a refusal is noted in `refused` and remembered under `key`.
Settled settle(const QString &key, const QString &folder, const QString &fixedName,
               const std::function<QString()> &address, const std::function<QString(const QString &)> &nameFor,
               const PictureStore::SizedFetch &fetch, RefusedPictures *refused);

// Forgets the kept attachments, as a new program's run knows none.
void forgetKept();

} // namespace AttachmentPictures
