"""The error that the harness raises where a session cannot go on."""


class SessionError(RuntimeError):
    pass
