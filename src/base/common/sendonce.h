#pragma once

class QIODevice;
class QNetworkReply;
class QNetworkRequest;

// A request that creates something on a peer (a new listing) goes out once. Qt sends a request
// again by itself when its connection closes before the answer; had the peer taken the first,
// the ad would be there twice. The body of a marked request cannot be read a second time, so
// such a reply ends with an error instead, and afterwards it is known whether the request left:
// whether its body was handed to the connection. Only requests with a body can be marked.
namespace SendOnce {

// How a client sends one of its requests.
enum class Sending { Repeatable, Once };

void mark(QNetworkRequest &request);
bool isMarked(const QNetworkRequest &request);

// For the network manager: the body that goes out for a marked request in place of `body`,
// and, once the reply exists, the reply that owns it.
QIODevice *guard(QIODevice *body);
void adopt(QNetworkReply *reply, QIODevice *guarded);

// The marked request's body was handed to its connection: the peer may have the request.
bool left(const QNetworkReply *reply);

// A marked request that left and ended without an answer of the peer (the connection closed,
// the time ran out, the program ended): whether the peer took it is unknown.
bool answerLost(const QNetworkReply *reply);

} // namespace SendOnce
