-- The scripts' shared state: the session module and the discovery module.
G = G or { ncm = nil, discover = nil }
return G
