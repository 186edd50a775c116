#pragma once

// The library's one GVCP client, made at load over the library's packet
// service, destroyed at unload.

class GvcpClient;

GvcpClient &processGvcpClient();
