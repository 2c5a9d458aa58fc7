# Refuses an origin that is not https (plain http only for loopback hosts) or
# that carries credentials. The same rule is applied again at first use.
function(zelmor_check_origin origin)
  if(origin MATCHES "@")
    message(FATAL_ERROR "ZELMOR_SERVER_ORIGIN must not contain a user name or password: ${origin}")
  endif()
  if(origin MATCHES "^https://[^/]+/?$")
    return()
  endif()
  if(origin MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?/?$")
    return()
  endif()
  message(FATAL_ERROR "ZELMOR_SERVER_ORIGIN must be an https origin (http only for loopback): ${origin}")
endfunction()
