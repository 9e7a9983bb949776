"""Independent reference model of a whole dfescan run.

A deliberately literal Python 3 rendering of the program's computations,
written from the description of the behaviour and not from the C++ sources.
Every formula keeps the operand order of that description, so that its
doubles carry the same bits as a correct implementation's (Python floats are
IEEE doubles; math.exp/log/pow/floor/ceil/cos/tan/sqrt/fmod call the C
library).  It exists to produce the expected outputs of the golden cases in
tests/golden/cases/run-*; it is not part of the build and is never run by
ctest.

Scope: settings files written in the documented layout, the neutral and SNP
files, grid files, every distribution code, all five run types.  Behaviour
that the description leaves open follows the team's choices:
  * after each search all six demographic values take their best values, and
    when any demographic range was searched the cache is emptied before the
    final evaluation; the fit bin records show the expected spectrum of the
    best fit as the likelihood scaled it;
  * a search where no grid point beats 9.9e99 reports the grid minima;
  * the diffusion solver forces a coefficient rebuild at every restart, and
    continues only with an unchanged history and coefficient when TAU lies
    above the last step performed since the restart; otherwise it restarts;
  * the outgroup evaluation uses its own scratch density;
  * code 14's point mass sits at +param[3];
  * the bootstrap table clamps its interval indices and prints sd 0 for a
    single iteration; a bootstrap without SNP data takes tot_snps from the
    reported spectrum;
  * a normal deviate whose second uniform is exactly 0 draws again;
  * simulated lines carry Poisson draws when THETA as read is at least 1.

Leading options: "--threads N" changes nothing; "--surface NAME" writes
NAME with a header row and one row per evaluation of the search (resample
number, the phase "grid", the six demographic values, the distribution
parameters and -S, each with 17 significant digits), or NAME.partial with
the rows of the completed demographic points when the run ends with an
error.
"""

import ctypes
import ctypes.util
import math
import os
import re

EPS = 1e-5
EPS2 = EPS * EPS  # 1.0000000000000002e-10
CACHE_ROWS = 14348908


# C library semantics where Python's math module raises instead: log(0) is
# -inf and log of a negative number NaN, exp overflows to +inf, pow(0, -h)
# is +inf, and a division by zero gives an infinity or NaN.
def clog(x):
    if x > 0:
        return math.log(x)
    if x == 0:
        return -math.inf
    return math.nan


def cexp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def cpow(x, y):
    try:
        return math.pow(x, y)
    except ValueError:
        if x == 0 and y < 0:
            return math.inf
        return math.nan
    except OverflowError:
        return math.inf


def cdiv(a, b):
    if b != 0:
        return a / b
    if a == 0 or a != a:
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


class Fatal(Exception):
    """Ends the run with exit status 1 (the message is already printed)."""


def c_format(fmt, *args):
    return fmt % args


# ---------------------------------------------------------------------------
# GSL distribution functions (codes 6 and 9 only), through the C library the
# program itself links against.
_gsl = None


def _gsl_lib():
    global _gsl
    if _gsl is None:
        name = ctypes.util.find_library("gslcblas")
        if name:
            ctypes.CDLL(name, mode=ctypes.RTLD_GLOBAL)
        _gsl = ctypes.CDLL(ctypes.util.find_library("gsl"))
        for f in ("gsl_cdf_gamma_P", "gsl_cdf_lognormal_P"):
            getattr(_gsl, f).restype = ctypes.c_double
            getattr(_gsl, f).argtypes = [ctypes.c_double] * 3
    return _gsl


# ---------------------------------------------------------------------------
# A small scanf over the whole settings text.

class Scanner:
    def __init__(self, text):
        self.t = text
        self.p = 0

    def _skip_ws(self):
        while self.p < len(self.t) and self.t[self.p] in " \t\n\r\v\f":
            self.p += 1

    def _int(self, base0):
        """An integer as %i (base prefixes) or %d (decimal) reads it."""
        self._skip_ws()
        pat = r"[+-]?(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)" if base0 else r"[+-]?[0-9]+"
        m = re.compile(pat).match(self.t, self.p)
        if not m:
            return None
        self.p = m.end()
        text = m.group(0)
        sign = -1 if text[0] == "-" else 1
        body = text.lstrip("+-")
        if base0 and body[:2].lower() == "0x":
            return sign * int(body[2:], 16)
        if base0 and len(body) > 1 and body[0] == "0":
            return sign * int(body, 8)
        return sign * int(body, 10)

    def _float(self):
        self._skip_ws()
        m = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?").match(self.t, self.p)
        if not m:
            return None
        self.p = m.end()
        return float(m.group(0))

    def scan(self, fmt):
        """Returns the list of converted values (shorter on a mismatch)."""
        out = []
        i = 0
        while i < len(fmt):
            ch = fmt[i]
            if ch in " \t\n":
                self._skip_ws()
                i += 1
            elif ch == "%":
                conv = fmt[i + 1:i + 3] if fmt[i + 1] == "l" else fmt[i + 1]
                i += 1 + len(conv)
                if conv in ("i", "d"):
                    v = self._int(conv == "i")
                elif conv == "lf":
                    v = self._float()
                elif conv == "c":
                    if self.p >= len(self.t):
                        return out
                    v = self.t[self.p]
                    self.p += 1
                else:
                    raise ValueError(conv)
                if v is None:
                    return out
                out.append(v)
            else:
                if self.p < len(self.t) and self.t[self.p] == ch:
                    self.p += 1
                    i += 1
                else:
                    return out
        return out

    def gets(self, size=128):
        if self.p >= len(self.t):
            return None
        end = self.t.find("\n", self.p)
        end = len(self.t) if end < 0 else end + 1
        end = min(end, self.p + size - 1)
        line = self.t[self.p:end]
        self.p = end
        return line


def scan_numbers(text):
    """Successive doubles of a whitespace-separated file, stopping at the
    first text that is not a number (as an untested fscanf loop does)."""
    s = Scanner(text)
    while True:
        v = s._float()
        if v is None:
            return
        yield v


# ---------------------------------------------------------------------------

class Model:
    def __init__(self, argv, cwd):
        self.surface_name = None
        while argv and argv[0].startswith("--"):
            if argv[0] == "--":
                argv = argv[1:]
                break
            if argv[0] == "--surface":
                self.surface_name = argv[1]
            argv = argv[2:]
        self.argv = argv
        self.cwd = cwd
        self.surface = []    # rows of completed demographic points
        self.surface_started = False
        self.out = []        # standard output
        self.err = []        # standard error
        self.files = {}      # name -> text written
        self.outfile = None  # list of strings of the output file
        # settings
        self.fixed = self.poisson = self.samplesize = 0
        self.Ne = self.THETA = self.tdiv = 0.0
        self.num_epochs = 0
        z = {}
        for X in ("TAU", "OMEGA", "TAU_B", "OMEGA_B", "TAU_B2", "OMEGA_B2"):
            z[X] = [0.0, 0.0, 0.0]
        self.rng = z  # X -> [min, max, step]
        self.distrib = 0
        self.num_dims = 0
        self.minp = [0.0] * 5
        self.maxp = [0.0] * 5
        self.step = [0.0] * 5
        self.int_type = []
        self.min_int = []
        self.max_int = []
        self.read_in_snps = self.run_type = 0
        self.input_grids = self.output_grids = 0
        self.num_iter = 0
        # current point
        self.TAU = self.OMEGA = self.TAU_B = self.OMEGA_B = 0.0
        self.TAU_B2 = self.OMEGA_B2 = 0.0
        self.param = [0.0] * 5
        self.best = dict(OMEGA=0.0, TAU=0.0, OMEGA_B=0.0, TAU_B=0.0,
                         OMEGA_B2=0.0, TAU_B2=0.0)
        # cache
        self.esfs = []
        self.iter = 0
        self.iguess = 0
        self.GAMMA = 0.0
        self.currj = 1
        self.OUTGROUP = 0
        self.max_eps = 0.0
        self.tot_snps = 0.0
        # solver state
        self.lasttime = 0.0
        self.lastOMEGA = self.lastOMEGA_B = self.lastTAU_B = 0.0
        self.lastOMEGA_B2 = self.lastTAU_B2 = self.lastGAMMA = 0.0
        self.solver_started = False
        self.laststep = -math.inf
        self.oldsize = -1.0
        self.newfreq = self.newfreq2 = 0
        self.tnew = self.tnew2 = 0.0
        # statics
        self.factln_a = [0.0] * 101
        self.s2 = {}
        self.seed = [13, 4, 1972]
        self.oldm = -1.0
        self.p_sq = self.p_alxm = self.p_g = 0.0

    # -- output helpers --------------------------------------------------
    def say(self, fmt, *args):
        self.out.append(fmt % args)

    def fatal(self, fmt, *args):
        self.say(fmt, *args)
        raise Fatal()

    def nrerror(self, msg):
        self.err.append("Numerical Recipes run-time error...\n")
        self.err.append("%s \n" % msg)
        self.err.append("...now exiting to system...\n")
        raise Fatal()

    def write(self, fmt, *args):
        self.outfile.append(fmt % args)

    def path(self, name):
        return os.path.join(self.cwd, name)

    # -- numerical support -----------------------------------------------
    @staticmethod
    def gammln(x):
        y = x - 1.0
        t = y + 5.5
        t = t - (y + 0.5) * math.log(t)
        s = 1.0
        s += 76.18009173 / (y + 1.0)
        s += -86.50532033 / (y + 2.0)
        s += 24.01409822 / (y + 3.0)
        s += -1.231739516 / (y + 4.0)
        s += 0.00120858003 / (y + 5.0)
        s += -5.36382e-6 / (y + 6.0)
        return math.log(2.50662827465 * s) - t

    def polint(self, xa, ya, n, x):
        """xa, ya indexed 1..n (index 0 unused). Returns (y, dy)."""
        c = [0.0] * (n + 1)
        d = [0.0] * (n + 1)
        ns = 1
        dif = abs(x - xa[1])
        for i in range(1, n + 1):
            dift = abs(x - xa[i])
            if dift < dif:
                ns = i
                dif = dift
            c[i] = ya[i]
            d[i] = ya[i]
        y = ya[ns]
        ns -= 1
        dy = 0.0
        for m in range(1, n):
            for i in range(1, n - m + 1):
                ho = xa[i] - x
                hp = xa[i + m] - x
                w = c[i + 1] - d[i]
                den = ho - hp
                if den == 0.0:
                    self.nrerror("Error in routine polint")
                den = w / den
                d[i] = hp * den
                c[i] = ho * den
            if 2 * ns < n - m:
                dy = c[ns + 1]
            else:
                dy = d[ns]
                ns -= 1
            y = y + dy
        return y, dy

    def wichmann(self):
        s = self.seed
        s[0] = (171 * s[0]) % 30269
        s[1] = (172 * s[1]) % 30307
        s[2] = (170 * s[2]) % 30323
        return math.fmod(s[0] / 30269.0 + s[1] / 30307.0 + s[2] / 30323.0, 1.0)

    def rnormal(self, mean, sd):
        u1 = self.wichmann()
        u2 = self.wichmann()
        while u2 == 0.0:
            u2 = self.wichmann()
        z = math.cos(6.283185308 * u1) * math.sqrt(-2.0 * math.log(u2))
        return z * sd + mean

    def poidev(self, xm):
        if xm < 12.0:
            if xm != self.oldm:
                self.oldm = xm
                self.p_g = math.exp(-xm)
            em = -1.0
            t = 1.0
            while True:
                em += 1.0
                t *= self.wichmann()
                if not (t > self.p_g):
                    break
            return em
        if xm != self.oldm:
            self.oldm = xm
            self.p_sq = math.sqrt(2.0 * xm)
            self.p_alxm = math.log(xm)
            self.p_g = xm * self.p_alxm - self.gammln(xm + 1.0)
        while True:
            while True:
                y = math.tan(3.141592654 * self.wichmann())
                em = self.p_sq * y + xm
                if not (em < 0.0):
                    break
            em = math.floor(em)
            t = 0.9 * (1.0 + y * y) * math.exp(em * self.p_alxm - self.gammln(em + 1.0) - self.p_g)
            if not (self.wichmann() > t):
                return em

    # -- distribution weights --------------------------------------------
    def pdf_norm(self, x, mean, sd):
        if sd < -1e-7:
            self.fatal("pdf_norm error: SD < 0! (SD = %f)\n", sd)
        if sd < 1e-7:
            return 1.0
        return math.exp(-0.5 * ((x - mean) * (x - mean)) / (sd * sd)) / (sd * 2.5066282746310002)

    def pdf_lognorm(self, x, mu, sigma, shift):
        if sigma < -1e-7:
            self.fatal("pdf_lognorm error: SD < 0! (SD = %f)\n", sigma)
        if sigma < 1e-7:
            return 1.0
        y = x - shift
        if y < -1e-7:
            self.fatal("pdf_lognorm error: x < 0! (x = %f)\n", x)
        if y < 1e-8:
            return 0.0
        q = (math.log(y) - mu) / sigma
        return math.exp(-0.5 * (q * q)) / (y * sigma * 2.5066282746310002)

    def pdf_gamma(self, x, h, b):
        if x < 0:
            self.fatal("Error in pdf_gamma: x<0: x = %lf\n", x)
        if h < 0:
            self.fatal("Error in pdf_gamma: h<0: h = %lf\n", h)
        return cpow(x, h - 1.0) * cexp(-x / b) / (cpow(b, h) * cexp(self.gammln(h)))

    def weight(self, g):
        d = self.distrib
        p0, p1, p2, p3, p4 = self.param
        if d < 0 or d > 22 or d in (15, 18, 19, 20, 21):
            self.fatal("ERROR in weight: distrib %d not recognized!\n", d)
        if d == 0:
            return 1.0 if abs(g) < 1e-7 else 0.0
        if d == 1:
            return 1.0 if abs(g - p0) < 1e-7 else 0.0
        if d == 2:
            if abs(g) < 1e-7:
                return p0
            if abs(g - p1) < 1e-7:
                return 1.0 - p0
            return 0.0
        if d == 3:
            if p0 < 0 or p1 < 0 or p0 + p1 > 1:
                self.fatal("ERROR: pneutral = %lf, pneg = %lf\n", p0, p1)
            if abs(g) < 1e-7:
                return p0
            if abs(g - p2) < 1e-7:
                return p1
            if abs(g - p3) < 1e-7:
                return 1.0 - p0 - p1
            return 0.0
        if d == 4:
            return self.pdf_norm(g, p0, p1)
        if d == 5:
            if p2 < 0 or p2 > 1:
                self.fatal("Error: weight out of range (param[2] = %f)\n", p2)
            return p2 * self.pdf_norm(g, p0, p1)
        if d == 6:
            return 1.0 if g > -1e-8 else self.pdf_gamma(-g, p0, p1)
        if d == 7:
            if p2 < 0 or p2 > 1:
                self.fatal("Error: weight out of range (param[2]=%f)\n", p2)
            if g < 0:
                return (1.0 - p2) * self.pdf_gamma(-g, p0, p1)
            if g > 0:
                return p2 * self.pdf_gamma(g, p0, p1)
            return 1.0
        if d == 8:
            return 1.0 if g > -1e-8 else self.pdf_gamma(p2 - g, p0, p1)
        if d == 9:
            return 1.0 if g > -1e-8 else self.pdf_lognorm(-g, p0, p1, 0.0)
        if d == 10:
            return self.pdf_lognorm(-g, p0, p1, p2)
        if d == 11:
            if p4 < 0 or p4 > 1:
                self.fatal("Error: weight out of range (param[4]=%f)\n", p4)
            a = p4 * self.pdf_norm(g, p0, p2)
            return a + (1.0 - p4) * self.pdf_norm(g, p1, p3)
        if d == 12:
            if p0 < 0:
                self.fatal("Error: weight out of range (param[0]=%f)\n", p0)
            if g > 0:
                self.fatal("Error: weight out of range (gamma=%f)\n", g)
            if g > -1e-8:
                return p1
            return (1.0 - p1 - p2) * p0 * math.exp(p0 * g)
        if d == 13:
            if g == -500.0:
                return p0
            if g == -50.0:
                return p1
            if g == -5.0:
                return p2
            if g < 0:
                self.say("Error in weight()!\n")
                self.fatal("ERROR in weight: distrib %d not recognized!\n", d)
            if p3 == 0:
                return 1.0 - p0 - p1 - p2
            return (1.0 - p0 - p1 - p2) * 2.0 * (p3 - g) / (p3 * p3)
        if d == 14:
            if p2 < 0 or p2 > 1:
                self.say("Error: weight out of range (param[2] = %f)\n", p2)
            if abs(g - p3) < 1e-7:
                return 1.0 - p2
            return p2 * self.pdf_norm(g, p0, p1)
        if d == 16:
            if abs(g) > 1e-8:
                self.fatal("Error: gamma must equal zero (gamm=%f)!\n", g)
            if p0 < 0 or p0 > 1:
                self.fatal("Error: pneu out of range (param0=%f)!\n", p0)
            return p0
        if d == 17:
            if abs(g) < 1e-8:
                return p0
            if abs(g - p1) < 1e-8:
                return p2
            self.say("Warning: gamma not 0 or param[1] (gam=%f)\n", g)
            return 0.0
        if d == 22:
            if p1 + p2 > 1:
                self.fatal("Error: pleth + ppos > 1! (pleth = %lf, ppos = %lf)\n", p1, p2)
            if g < -1e-8:
                return (1.0 - p1 - p2) * p0 * math.exp(p0 * g)
            if g > 1e-8:
                return p2 * p0 * math.exp(-p0 * g)
            return (1.0 - p1 - p2) * p0 * math.exp(-1e-8 * p0)
        self.fatal("ERROR in weight: distrib %d not recognized!\n", d)

    # -- sampling integral and equilibrium density -----------------------
    def equilibrium_density(self, gamma, u):
        A = self.THETA * self.OMEGA
        delx = self.delx
        OMEGA = self.OMEGA
        exp = math.exp
        for i in range(1, self.arsize):
            x = i * delx
            if gamma < -1e-7:
                s = 2.0 * gamma * OMEGA
                u[i] = A * (exp(s * x) - exp(s)) / ((1.0 - exp(s)) * ((1.0 - x) * x))
            elif gamma > 1e-7:
                t = -2.0 * gamma * OMEGA
                u[i] = A * (1.0 - exp(t * (1.0 - x))) / ((1.0 - exp(t)) * ((1.0 - x) * x))
            else:
                u[i] = A / x
        u[0] = 0.0
        u[self.arsize] = 0.0

    def factln(self, n):
        if n < 2:
            return 0.0
        if n <= 100:
            if self.factln_a[n] == 0.0:
                self.factln_a[n] = self.gammln(n + 1.0)
            return self.factln_a[n]
        return self.gammln(n + 1.0)

    def binom(self, j):
        n = self.samplesize
        if j == 0:
            return 1.0
        if j == 1:
            return float(n)
        return math.floor(math.exp(self.factln(n) - self.factln(j) - self.factln(n - j)) + 0.5)

    def mrate(self, j, u, x):
        n = self.samplesize
        P = math.pow(x, float(j)) * math.pow(1.0 - x, float(n - j)) * self.binom(j)
        k = int(math.floor(x / self.delx))
        m = int(math.ceil(x / self.delx))
        if k == m:
            f = u[k]
        elif k == 0:
            f = u[1]
        elif m == self.arsize + 1:
            f = u[self.arsize]
        else:
            slope = (u[m] - u[k]) / self.delx
            f = slope * x + (u[k] - k * (self.delx * slope))
        return P * f

    def mrate_sum(self, j, u, xs):
        """Sum, in order, of mrate(j, u, x) over the abscissae xs."""
        n = self.samplesize
        c = self.binom(j)
        delx = self.delx
        ars = self.arsize
        pw = math.pow
        fl = math.floor
        ce = math.ceil
        fj = float(j)
        fnj = float(n - j)
        total = 0.0
        for x in xs:
            P = pw(x, fj) * pw(1.0 - x, fnj) * c
            k = int(fl(x / delx))
            m = int(ce(x / delx))
            if k == m:
                f = u[k]
            elif k == 0:
                f = u[1]
            elif m == ars + 1:
                f = u[ars]
            else:
                slope = (u[m] - u[k]) / delx
                f = slope * x + (u[k] - k * (delx * slope))
            total += P * f
        return total

    def midpnt0(self, n, j, u, a, b):
        if n == 1:
            self.m0_it = 1
            self.m0_s = (b - a) * self.mrate(j, u, 0.5 * (a + b))
            return self.m0_s
        it = self.m0_it
        tnm = float(it)
        dl = (b - a) / (3.0 * tnm)
        ddel = dl + dl
        x = a + 0.5 * dl
        xs = []
        for _ in range(it):
            xs.append(x)
            x += ddel
            xs.append(x)
            x += dl
        s = self.mrate_sum(j, u, xs)
        self.m0_it = 3 * it
        self.m0_s = (self.m0_s + (b - a) * s / tnm) / 3.0
        return self.m0_s

    def PRFHazardSC(self, j, u):
        h = [0.0] * 17
        s = [0.0] * 16
        h[1] = 1.0
        ss = dss = 0.0
        for k in range(1, 16):
            s[k] = self.midpnt0(k, j, u, 0.0, 1.0)
            if k >= 5:
                ss, dss = self.polint([0.0] + h[k - 4:k + 1], [0.0] + s[k - 4:k + 1], 5, 0.0)
                if abs(dss) <= EPS * abs(ss) or abs(dss) <= EPS2:
                    return ss
            h[k + 1] = h[k] / 9.0
        self.say("j=%d,JMAX=%d): integral = %e, eps = %e\n", 16, 15, ss, abs(dss))
        self.say("PRFHazardSC - Too many steps in routing qromo")
        return ss

    # -- diffusion solver --------------------------------------------------
    def pop_size(self, t):
        if t <= 0:
            self.say("Warning: tridag called with time=%f\n", t)
            size = self.OMEGA
        elif t <= self.TAU_B:
            size = self.OMEGA_B
        elif t <= self.TAU_B + self.TAU_B2:
            size = self.OMEGA_B2
        elif t <= self.TAU:
            size = 1.0
        else:
            self.fatal("Error in pop_size: time (%f) > TAU (%f)\n", t, self.TAU)
        if size == self.oldsize:
            return
        n = self.arsize
        delx = self.delx
        D, Q = self.D, self.Q
        G = self.GAMMA
        for i in range(1, n):
            x = i * delx
            D[i] = (x * (1.0 - x)) / size
            # selection is gamma x(1-x) at every size: gamma is scaled by the
            # reference size, only drift scales with 1/size
            Q[i] = ((1.0 - 2.0 * x) * 0.5 + x) * ((1.0 - x) * (2.0 * x) * G)
        # the end rows carry the drift flux into the two end cells: 1/size
        self.egam = self.gam / size
        self.egam2 = self.gam2 / size
        al, be, gam, gam2 = self.al, self.be, self.egam, self.egam2
        self.rt[0] = -gam - gam2
        for i in range(1, n):
            self.lft[i] = -al * Q[i - 1] - be * D[i - 1]
            self.mid[i] = 2.0 * be * D[i] + 1.0
            self.rt[i] = al * Q[i + 1] - be * D[i + 1]
        self.mid[n] = 1.0 - gam
        self.lft[n] = -gam - gam2
        self.oldsize = size
        self.newfreq = int(math.floor(1.0 / self.OMEGA_B))
        self.tnew = 1.0 / self.OMEGA_B - self.newfreq
        if self.newfreq > 0.5 * self.Ne:
            self.fatal("Error: Ne too small for given OMEGA_B!\n")
        self.newfreq2 = int(math.floor(1.0 / self.OMEGA_B2))
        self.tnew2 = 1.0 / self.OMEGA_B2 - self.newfreq2
        if self.newfreq2 > 0.5 * self.Ne:
            self.fatal("Error: Ne too small for given OMEGA_B2!\n")

    def one_step(self, t):
        self.pop_size(t)
        n = self.arsize
        u, rhs, lft, mid, rt = self.u, self.rhs, self.lft, self.mid, self.rt
        gam, gam2 = self.egam, self.egam2
        for i in range(1, n):
            rhs[i] = -lft[i] * u[i - 1] - (mid[i] - 2.0) * u[i] - rt[i] * u[i + 1]
        rhs[0] = (gam2 - gam) * u[1] + (1.0 - gam) * u[0]
        rhs[n] = (gam + gam2) * u[n - 1] + (gam + 1.0) * u[n]
        p = self.piv
        p[0] = 1.0 / (1.0 + gam)
        for k in range(n):
            m = lft[k + 1] * p[k]
            p[k + 1] = 1.0 / (mid[k + 1] - rt[k] * m)
            rhs[k + 1] = rhs[k + 1] - m * rhs[k]
        u[n] = rhs[n] * p[n]
        for k in range(n - 1, -1, -1):
            rhs[k] = rhs[k] - rhs[k + 1] * rt[k] * p[k + 1]
            u[k] = rhs[k] * p[k]
        Ne, delt, TH, delx = self.Ne, self.delt, self.THETA, self.delx
        if t < self.TAU_B:
            u[self.newfreq] += (1.0 - self.tnew) * self.OMEGA_B * Ne * delt * TH / delx
            u[self.newfreq + 1] += self.tnew * self.OMEGA_B * Ne * delt * TH / delx
        elif t < self.TAU_B + self.TAU_B2:
            u[self.newfreq2] += (1.0 - self.tnew2) * self.OMEGA_B2 * Ne * delt * TH / delx
            u[self.newfreq2 + 1] += self.tnew2 * self.OMEGA_B2 * Ne * delt * TH / delx
        else:
            u[1] += Ne * delt * TH / delx

    def tridag(self):
        same = (self.solver_started and self.OMEGA == self.lastOMEGA and
                self.OMEGA_B == self.lastOMEGA_B and self.TAU_B == self.lastTAU_B and
                self.OMEGA_B2 == self.lastOMEGA_B2 and self.TAU_B2 == self.lastTAU_B2 and
                self.GAMMA == self.lastGAMMA)
        if same and self.TAU > self.laststep:
            if self.TAU <= self.lasttime:
                self.say("Warning: current TAU (%f) <= last TAU (%f); tridag will not loop\n",
                         self.TAU, self.lasttime)
        else:
            self.solver_started = True
            self.lasttime = self.delt
            self.laststep = -math.inf
            self.lastOMEGA = self.OMEGA
            self.lastOMEGA_B = self.OMEGA_B
            self.lastTAU_B = self.TAU_B
            self.lastOMEGA_B2 = self.OMEGA_B2
            self.lastTAU_B2 = self.TAU_B2
            self.lastGAMMA = self.GAMMA
            self.oldsize = -2.0
            self.equilibrium_density(self.GAMMA, self.u)
        t = self.lasttime
        while t < self.TAU:
            self.one_step(t)
            self.laststep = t
            t = t + self.delt
        self.lasttime = t

    # -- per-coefficient spectrum ------------------------------------------
    def expectedsfs1(self, gamma):
        w = self.weight(gamma)
        cj = self.currj
        if cj == 0:
            return w
        n = self.samplesize
        if self.OUTGROUP:
            self.say("OUTGROUP: GAMMA = %f, j = %d\n", gamma, cj)
            scratch = [0.0] * (self.arsize + 1)
            self.equilibrium_density(gamma, scratch)
            return w * self.PRFHazardSC(1, scratch)
        if cj < 0 or cj > n:
            self.fatal("Error: currj not in range (currj=%d)!\n", cj)
        self.GAMMA = gamma
        q = self.iguess
        r = None
        if q < self.iter and abs(self.esfs[q][0] - gamma) < 1e-7:
            r = q
        else:
            for k in range(self.iter):
                if abs(self.esfs[k][0] - gamma) < 1e-7:
                    r = k
                    break
        if r is None:
            r = self.iter
            if r >= CACHE_ROWS:
                self.fatal("Error: spectrum cache is full\n")
            row = [0.0] * (n + 1)
            row[0] = gamma
            self.tridag()
            for j in range(1, n + 1):
                row[j] = self.PRFHazardSC(j, self.u)
            row[n] += self.u[self.arsize]
            row[n] += self.divergence()
            if r < len(self.esfs):
                self.esfs[r] = row
            else:
                self.esfs.append(row)
            self.iter = r + 1
        self.iguess = r + 1
        return w * self.esfs[r][cj]

    def divergence(self):
        T = self.tdiv if self.fixed == 2 else 2.0 * self.tdiv
        T = T - self.TAU
        c = T * 0.5 * self.THETA
        g = self.GAMMA * self.OMEGA
        if g < -1e-7:
            e = math.exp(2.0 * g)
            return (c + c) * g * e / (e - 1.0)
        if g > 1e-7:
            return (c + c) * g / (1.0 - math.exp(-2.0 * g))
        return c

    # -- Romberg integration -----------------------------------------------
    def stage(self, kind, n, a, b):
        f = self.expectedsfs1
        if kind == 1:
            A, B = a, b
            g = f
        elif kind == 2:
            A, B = 1.0 / b, 1.0 / a
            g = lambda x: f(1.0 / x) / (x * x)
        elif kind == 3:
            A, B = 0.0, cexp(-a)
            g = lambda x: f(-math.log(x)) / x
        else:
            A, B = 0.0, cexp(b)
            g = lambda x: f(math.log(x)) / x
        if n == 1:
            if kind == 2:
                mid = (1.0 / a + 1.0 / b) * 0.5
            else:
                mid = 0.5 * (A + B)
            self.s2[kind] = (B - A) * g(mid)
            return self.s2[kind]
        it = 3 ** (n - 2)
        tnm = float(it)
        dl = (B - A) / (3.0 * tnm)
        ddel = dl + dl
        x = A + 0.5 * dl
        s = 0.0
        for _ in range(it):
            s += g(x)
            x += ddel
            s += g(x)
            x += dl
        self.s2[kind] = (self.s2[kind] + (B - A) * s / tnm) / 3.0
        return self.s2[kind]

    def qromo1(self, kind, a, b):
        h = [0.0] * 17
        s = [0.0] * 16
        h[1] = 1.0
        ss = dss = 0.0
        for j in range(1, 16):
            s[j] = self.stage(kind, j, a, b)
            if j >= 5:
                ss, dss = self.polint([0.0] + h[j - 4:j + 1], [0.0] + s[j - 4:j + 1], 5, 0.0)
                if EPS * abs(ss) >= abs(dss):
                    if abs(dss) > self.max_eps:
                        self.max_eps = abs(dss)
                    return ss
                if EPS2 >= abs(dss):
                    return ss
            h[j + 1] = h[j] / 9.0
        self.say("Too many steps routing qromo1 (%f,%f): dss=%lf, EPS=%lf, ss=%lf\n",
                 a, b, dss, EPS, ss)
        if abs(dss) > self.max_eps:
            self.max_eps = abs(dss)
        return ss

    # -- log-likelihood ----------------------------------------------------
    def LL(self, flag):
        n = self.samplesize
        hes = [0.0] * (n + 1)
        p = self.param
        state = {"first": True}

        def pass_at(g):
            for cj in range(n + 1):
                self.currj = cj
                v = self.expectedsfs1(g)
                if state["first"]:
                    hes[cj] = v
                else:
                    hes[cj] += v
            state["first"] = False

        def pieces():
            for i in range(n + 1):
                hes[i] = 0.0
            state["first"] = False
            for k in range(len(self.int_type)):
                for cj in range(n + 1):
                    self.currj = cj
                    hes[cj] += self.qromo1(self.int_type[k], self.min_int[k], self.max_int[k])

        d = self.distrib
        c = 0.0
        if d == 0:
            pass_at(0.0)
        elif d == 1:
            pass_at(p[0])
        elif d in (2, 17):
            pass_at(0.0)
            pass_at(p[1])
        elif d == 3:
            pass_at(0.0)
            pass_at(p[2])
            pass_at(p[3])
        elif d == 4:
            if p[1] < 1e-7:
                pass_at(p[0])
            else:
                pieces()
        elif d == 5:
            pieces()
            hes[0] += 1.0 - p[2]
        elif d == 6:
            pieces()
            c = _gsl_lib().gsl_cdf_gamma_P(1e-5, p[0], p[1])
        elif d == 9:
            pieces()
            c = _gsl_lib().gsl_cdf_lognormal_P(1e-5, p[0], p[1])
        elif d in (7, 8, 10, 11, 22):
            pieces()
        elif d == 12:
            pieces()
            pass_at(0.0)
        elif d == 13:
            if p[0] + p[1] + p[2] > 1:
                for i in range(n + 1):
                    hes[i] = 1.0
            else:
                pass_at(-500.0)
                pass_at(-50.0)
                pass_at(-5.0)
                if p[3] != 0:
                    for cj in range(n + 1):
                        self.currj = cj
                        hes[cj] += self.qromo1(1, 0.0, p[3])
                else:
                    pass_at(0.0)
        elif d == 14:
            pieces()
            pass_at(p[3])
        elif d == 16:
            pass_at(0.0)
        full = [0.0] * (n + 1)
        for k in range(1, n + 1):
            full[k] = self.neut[k] * c + hes[k]
        self.hesfs = hes
        self.say("tot weight = %lf\t", hes[0])
        S = 0.0
        if flag == 0:
            for k in range(1, n + 1):
                self.sfs[k] = full[k]
        else:
            O = self.sfs
            log = clog
            K = n if self.fixed in (1, 2) else n - 1
            if not self.poisson:
                T = 0.0
                for k in range(1, K + 1):
                    T += full[k]
                for k in range(1, n + 1):
                    full[k] = cdiv(self.tot_snps, T) * full[k]
            if self.fixed != 3:
                for k in range(1, K + 1):
                    if self.poisson:
                        S += full[k] - O[k] * log(full[k])
                    else:
                        S -= O[k] * log(full[k])
            else:
                for k in range(1, (n - 1) // 2 + 1):
                    E = full[k] + full[n - k]
                    Ob = O[k] + O[n - k]
                    if self.poisson:
                        S += E - Ob * log(E)
                    else:
                        S -= Ob * log(E)
                if n % 2 == 0:
                    h = n // 2
                    if self.poisson:
                        S += full[h] - O[h] * log(full[h])
                    else:
                        S -= O[h] * log(full[h])
        self.full = full
        self.say("%f\t%f\t%f\t%f\t%lf\t%lf\tLL=\t%lf\t%lf\n", self.OMEGA, self.TAU,
                 self.OMEGA_B, self.TAU_B, p[0], p[1], p[2], -S)
        return S

    # -- grid search ---------------------------------------------------------
    DEMO = ("OMEGA", "TAU", "OMEGA_B", "TAU_B", "OMEGA_B2", "TAU_B2")

    def FindMaxLikelihood(self, index):
        if self.run_type == 2:
            self.fatal("Gradient search is not yet supported in this version of korrin; "
                       "please use grid search\n")
        wd = {}
        for X in self.DEMO:
            r = self.rng[X]
            if r[1] > r[0]:
                wd[X] = (r[1] - r[0]) / r[2]
            else:
                r[1] = r[0]
                wd[X] = 1.0
        w = [1.0] * 5
        for d in range(5):
            if d < self.num_dims and self.maxp[d] > self.minp[d]:
                w[d] = (self.maxp[d] - self.minp[d]) / self.step[d]
            else:
                self.maxp[d] = self.minp[d]
                w[d] = 1.0
        self.say("num_dims=%d:\n", self.num_dims)
        for d in range(self.num_dims):
            self.say("minp=%f,maxp=%f,step=%f,s=%f\n", self.minp[d], self.maxp[d],
                     self.step[d], w[d])
        best = 9.9e99
        bestp = list(self.minp[:self.num_dims])
        bestd = {X: self.rng[X][0] for X in self.DEMO}
        demo_search = any(self.rng[X][1] > self.rng[X][0] for X in self.DEMO)
        R = self.rng

        def loop(X):
            setattr(self, X, R[X][0])
            while R[X][1] >= getattr(self, X):
                yield
                setattr(self, X, getattr(self, X) + wd[X])

        def ploop(d):
            self.param[d] = self.minp[d]
            while self.maxp[d] >= self.param[d]:
                yield
                self.param[d] = self.param[d] + w[d]

        for _ in loop("OMEGA"):
            for _ in loop("OMEGA_B"):
                for _ in loop("TAU_B"):
                    for _ in loop("OMEGA_B2"):
                        for _ in loop("TAU_B2"):
                            for _ in loop("TAU"):
                                if demo_search:
                                    self.iter = 0
                                point_rows = []
                                for _ in ploop(0):
                                    for _ in ploop(1):
                                        for _ in ploop(2):
                                            for _ in ploop(3):
                                                for _ in ploop(4):
                                                    S = self.LL(1)
                                                    point_rows.append(self.surface_row(index, S))
                                                    if S < best:
                                                        best = S
                                                        bestp = list(self.param[:self.num_dims])
                                                        bestd = {X: getattr(self, X)
                                                                 for X in self.DEMO}
                                self.surface.extend(point_rows)
        self.best = bestd
        self.demo_search = demo_search
        for d in range(self.num_dims):
            self.param_est[index][d] = bestp[d]
            self.say("param_est[%d][%d] = %f\n", index, d, bestp[d])
        self.say("maxL = %f\n", best)
        return best

    def surface_row(self, index, S):
        def g(v):
            return "nan" if math.isnan(v) else "%.17g" % v
        resample = index + 1 if self.run_type == 3 else 0
        values = [getattr(self, X) for X in self.DEMO] + self.param[:self.num_dims] + [-S]
        return "%d\tgrid\t%s\n" % (resample, "\t".join(g(v) for v in values))

    def surface_text(self):
        head = ["resample", "phase"] + list(self.DEMO)
        head += ["p%d" % d for d in range(self.num_dims)] + ["LL"]
        return "\t".join(head) + "\n" + "".join(self.surface)

    # -- files ---------------------------------------------------------------
    def read_text(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def read_neut_sfs_file(self, name):
        n = self.samplesize
        try:
            text = self.read_text(name)
        except OSError:
            self.fatal("Error opening neut_sfs file: %s\n", name)
        vals = scan_numbers(text)
        for j in range(1, n + 1):
            v = next(vals, None)
            if v is not None:
                self.neut[j] = v
            if self.neut[j] < 0:
                self.fatal("Error: sfs[%d] is negative! (sfs[%d]=%f)\n", j, j, self.neut[j])
            if self.neut[j] == 0:
                self.say("Warning: neut_exp_sfs[%d] is zero!\n", j)

    def read_snp_file(self, name):
        n = self.samplesize
        try:
            text = self.read_text(name)
        except OSError:
            self.fatal("Error opening snpfile file: %s\n", name)
        self.say("SNPfile %s opened successfully\n", name)
        self.tot_snps = 0.0
        vals = scan_numbers(text)
        for j in range(1, n + 1):
            v = next(vals, None)
            if v is not None:
                self.sfs[j] = v
            if self.sfs[j] < 0:
                self.fatal("Error: sfs[%d] is negative! (sfs[%d]=%f)\n", j, j, self.sfs[j])
            if self.sfs[j] == 0:
                self.say("Warning: sfs[%d] is zero!\n", j)
            self.tot_snps += self.sfs[j]
        if self.fixed in (0, 3):
            self.tot_snps -= self.sfs[n]
        if self.tot_snps <= 0:
            self.fatal("Error: no snps were observed in snp file %s\n", name)
        self.say("tot snps observed = %lf\n", self.tot_snps)

    def read_ingrid_file(self, name):
        try:
            text = self.read_text(name)
        except OSError:
            self.say("WARNING: Can't open input grid file %s; de novo calcs will be used...\n",
                     name)
            self.iter = 0
            return
        s = Scanner(text)
        ns = s.scan("%i")[0]
        if ns != self.samplesize:
            self.say("samplesizes not comparable: %i <> %i; de novo calcs used\n",
                     ns, self.samplesize)
            return
        R = s.scan(" %i")[0]
        self.say("iter = %i, samplesize = %i\n", R, ns)
        self.iter = R
        self.esfs = []
        for r in range(R):
            row = []
            for c in range(self.samplesize + 1):
                v = s.scan(" %lf")
                row.append(v[0])
                if r == 0:
                    self.say("esfs[0][%i]=%f\n", c, v[0])
            self.esfs.append(row)

    def write_grid(self):
        lines = ["%i\n" % self.samplesize, "%i\n" % self.iter]
        for r in range(self.iter):
            for c in range(self.samplesize + 1):
                lines.append("%24.12e\n" % self.esfs[r][c])
        self.files[self.outgridfilename] = "".join(lines)

    # -- start-up --------------------------------------------------------------
    def startup(self):
        argv = self.argv
        argc = len(argv) + 1
        if argc < 3 or argc > 6:
            self.fatal("Usage: settings_filename output_filename [input_snps_filename "
                       "input_grid_filename output_grid_filename]\n")
        self.say("argc = %d\n", argc)
        try:
            text = self.read_text(argv[0])
        except OSError:
            self.fatal("Error opening settings file: %s\n", argv[0])
        self.say("settings file %s is open\n", argv[0])
        self.outname = argv[1]
        self.outfile = []
        self.files[self.outname] = self.outfile
        self.say("output file %s is open\n", argv[1])
        sc = Scanner(text)

        def get(fmt, cur):
            v = sc.scan(fmt)
            return v[0] if v else cur

        self.fixed = get("fixed = %i\n", self.fixed)
        self.poisson = get("poisson = %i\n", self.poisson)
        self.samplesize = get("samplesize = %i\n", self.samplesize)
        self.Ne = get("Ne = %lf\n", self.Ne)
        self.THETA = get("THETA = %lf\n", self.THETA)
        self.tdiv = get("tdiv = %lf\n", self.tdiv)
        if self.samplesize < 1 or self.Ne <= 0 or self.THETA < 0 or self.tdiv <= 0:
            self.fatal("ERROR: samplesize = %d, Ne = %lf, THETA = %lf, tdiv = %lf\n",
                       self.samplesize, self.Ne, self.THETA, self.tdiv)
        self.say("POISSON = %d\n", self.poisson)
        Ne = self.Ne
        self.delx = 1.0 / (Ne + Ne)
        self.delt = 1.0 / (Ne * 32.0)
        self.al = self.delt / (4.0 * self.delx)
        self.be = self.delt / ((4.0 * self.delx) * self.delx)
        self.gam = ((self.delx * -0.5) + 1.0) * (self.delx * self.delt) * 0.125
        self.gam2 = ((1.0 - self.delx) * self.delt) * 0.25
        self.arsize = int(Ne + Ne)
        ne = get("num_epochs = %i\n", self.num_epochs)
        if ne < 1 or ne > 4:
            self.say("Warning: num_epochs = %i not valid, changed to 1\n", ne)
            ne = 1
        self.num_epochs = ne
        order = ("TAU", "OMEGA", "TAU_B", "OMEGA_B", "TAU_B2", "OMEGA_B2")
        for k, X in enumerate(order):
            if k < 2 * (ne - 1):
                v = sc.scan(X + " = %lf %lf %lf\n")
                for i, x in enumerate(v):
                    self.rng[X][i] = x
            else:
                self.rng[X] = [0.0, 0.0, 1.0] if X.startswith("TAU") else [1.0, 1.0, 1.0]
        for X in order:
            setattr(self, X, self.rng[X][0])
        if self.TAU_B2 < 0 or self.TAU_B < 0 or self.TAU < 0:
            self.say("Warning: TAU, TAU_B, TAU_B2 should not be negative...\n")
        if self.OMEGA < 0:
            self.say("Warning: OMEGA should not be negative...\n")
        if self.TAU < self.delt or self.OMEGA == 1:
            self.say("RUNNING STATIONARY DEMOGRAPHIC MODEL...\n")
        elif (self.TAU_B < self.delt or self.OMEGA_B == 1) and self.OMEGA < 1:
            self.say("RUNNING POPULATION EXPANSION MODEL...\n")
        elif (self.TAU_B < self.delt or self.OMEGA_B == 1) and self.OMEGA > 1:
            self.say("RUNNING POPULATION CONTRACTION MODEL...\n")
        elif self.OMEGA_B < 1:
            self.say("RUNNING BOTTLENECK MODEL...\n")
        else:
            self.say("RUNNING INVERSE BOTTLENECK MODEL...\n")
        if self.TAU_B + self.TAU_B2 > self.TAU:
            self.say("Warning: TAU(bottleneck) > TAU(bottleneck+expansion)!\n")
            self.say("bottleneck simulating will stop after time = TAU (%f)\n", self.TAU)
        self.max_eps = 0.0
        self.distrib = get("distrib = %i\n", self.distrib)
        dims = {0: 0, 1: 1, 16: 1, 2: 2, 4: 2, 6: 2, 9: 2, 5: 3, 7: 3, 8: 3, 10: 3,
                12: 3, 17: 3, 22: 3, 3: 4, 13: 4, 14: 4, 11: 5}
        if self.distrib not in dims:
            self.fatal("Error: distribution type %d not recognized!\n", self.distrib)
        self.num_dims = dims[self.distrib]
        self.say("distrib = %d, num_dims = %d\n", self.distrib, self.num_dims)
        for d in range(self.num_dims):
            v = sc.scan("P %lf %lf %lf\n")
            for i, x in enumerate(v):
                (self.minp, self.maxp, self.step)[i][d] = x
            self.say("dim %d: min=%lf, max=%lf, step=%lf\n", d, self.minp[d],
                     self.maxp[d], self.step[d])
        stop_line = None
        while len(self.int_type) < 14:
            line = sc.gets(128)
            if line is None:
                break
            if not line or line[0] != "I":
                stop_line = line
                break
            v = Scanner(line).scan("%c %d %lf %lf\n")
            self.int_type.append(v[1] if len(v) > 1 else 0)
            self.min_int.append(v[2] if len(v) > 2 else 0.0)
            self.max_int.append(v[3] if len(v) > 3 else 0.0)
        self.say("Integration routine will be: \n")
        names = {1: "midpnt", 2: "midinf", 3: "midexp", 4: "midexpN"}
        for k in range(len(self.int_type)):
            if self.int_type[k] not in names:
                self.fatal("ERROR: unknown integration type!\n")
            self.say("\tqromo1(%lf, %lf, %s)\n", self.min_int[k], self.max_int[k],
                     names[self.int_type[k]])
        self.say("\n")
        if stop_line is not None and stop_line[0] == "r":
            self.read_in_snps = 0 if stop_line[15] == "0" else 1
        else:
            self.read_in_snps = get("read_in_snps = %i\n", self.read_in_snps)
        pos = 2
        if self.read_in_snps:
            self.snpname = argv[pos]
            pos += 1
        self.run_type = get("run_type = %i\n", self.run_type)
        if self.run_type < 1 or self.run_type > 5:
            self.fatal("Error: run_type %d is not supported; must be 1 thru 5\n", self.run_type)
        if self.run_type in (4, 5):
            if self.distrib != 4:
                self.fatal("Error: distrib must be normal (4) for vennor/vennorint mode!\n")
            if self.fixed < 1:
                self.fixed = 1
        self.input_grids = get("input_grids = %i\n", self.input_grids)
        if self.input_grids:
            self.read_ingrid_file(argv[pos])
            pos += 1
        else:
            self.iter = 0
        self.output_grids = get("output_grids = %i\n", self.output_grids)
        if self.output_grids:
            self.outgridfilename = argv[pos]
            pos += 1
        self.num_iter = get("num_iters = %i\n", self.num_iter)
        if self.run_type in (1, 2):
            self.num_iter = 1
        if self.run_type in (1, 2, 3) and self.THETA == 0:
            self.THETA = 1.0
            self.num_iter = 0
        self.argpos = pos

    # -- driver ------------------------------------------------------------------
    def main(self):
        self.startup()
        self.surface_started = True
        n = self.samplesize
        self.write("samplesize=%d,Ne=%f,THETA=%f,TAU=%f,tdiv=%f,OMEGA=%f\n", n, self.Ne,
                   self.THETA, self.TAU, self.tdiv, self.OMEGA)
        self.sfs = [0.0] * (n + 1)
        self.neut = [0.0] * (n + 1)
        self.full = [0.0] * (n + 1)
        N2 = int(self.Ne + self.Ne)
        self.D = [0.0] * (N2 + 1)
        self.Q = [0.0] * (N2 + 1)
        self.u = [0.0] * (self.arsize + 1)
        self.rhs = [0.0] * (N2 + 1)
        self.rt = [0.0] * (N2 + 1)
        self.lft = [0.0] * (N2 + 1)
        self.mid = [0.0] * (N2 + 1)
        self.piv = [0.0] * (N2 + 1)
        self.read_neut_sfs_file(self.argv[self.argpos])
        for j in range(1, n + 1):
            self.err.append("exp_sfs:\t%lf\n" % self.neut[j])
        if self.read_in_snps:
            self.read_snp_file(self.snpname)
            if self.run_type in (4, 5):
                self.simulate()
            else:
                self.iterations()
        else:
            if self.run_type in (4, 5):
                self.simulate()
            else:
                self.report()
                if self.run_type == 3:
                    tot = 0.0
                    for j in range(1, n + 1):
                        tot += self.sfs[j]
                    if self.fixed in (0, 3):
                        tot -= self.sfs[n]
                    self.tot_snps = tot
                else:
                    self.num_iter = 0
                self.iterations()
        if self.output_grids:
            self.write_grid()
        self.say("Total time was %f sec\n", 0.0)
        self.say("Max error (eps) = %e\n", self.max_eps)

    def report(self):
        n = self.samplesize
        for d in range(self.num_dims):
            self.param[d] = self.minp[d]
        self.LL(0)
        poly = 0.0
        for j in range(1, n):
            poly += self.sfs[j]
        self.write("expected poly:div = %f : %f\n", poly, self.sfs[n])
        for j in range(1, n + 1):
            self.write("expected sfs[%d]=%lf\n", j, self.sfs[j])

    def iterations(self):
        n = self.samplesize
        self.param_est = [[0.0] * (self.num_dims + 1) for _ in range(self.num_iter + 2)]
        if self.run_type == 3:
            saved = list(self.sfs)
        for i in range(self.num_iter):
            if self.run_type == 3:
                for j in range(n + 1):
                    self.sfs[j] = self.poidev(saved[j])
            m = self.FindMaxLikelihood(i)
            b = self.best
            self.say("bestOMEGA=%f, bestTAU=%f\n", b["OMEGA"], b["TAU"])
            if self.num_epochs >= 2:
                self.write("OMEGA = %lf\tTAU = %lf\n", b["OMEGA"], b["TAU"])
            if self.num_epochs >= 3:
                self.write("OMEGA_B = %e\tTAU_B = %e\n", b["OMEGA_B"], b["TAU_B"])
            if self.num_epochs == 4:
                self.write("OMEGA_B2 = %e\tTAU_B2 = %e\n", b["OMEGA_B2"], b["TAU_B2"])
            for X in self.DEMO:
                setattr(self, X, b[X])
            self.write("%lf %lf ", b["OMEGA"], b["TAU"])
            for d in range(self.num_dims):
                self.write("%e\t", self.param_est[i][d])
                self.param[d] = self.param_est[i][d]
            self.write("\n")
            self.say("OMEGA=%f, TAU = %f, OMEGA_B = %f, TAU_B = %f\n", self.OMEGA, self.TAU,
                     self.OMEGA_B, self.TAU_B)
            if self.demo_search:
                self.iter = 0
            self.LL(1)
            for j in range(1, n + 1):
                self.write("expected sfs[%d]=%lf\n", j, self.full[j])
            if self.run_type != 3:
                self.say("\nmax LL=%f\n", -m)
                self.write("max LL=%f\n", -m)
        if self.run_type == 3 and self.num_iter > 0:
            self.table()

    def table(self):
        N = self.num_iter
        self.write("\nPARAM\t\t95%% C.I.\t\t[min, max]\n")
        rows = self.param_est[:N]
        for c in range(self.num_dims):
            rows.sort(key=lambda r: r[c])
            x = [r[c] for r in rows]
            mean = 0.0
            for k in range(N):
                mean += x[k] / N
            ss = 0.0
            for k in range(N):
                ss += (x[k] - mean) * (x[k] - mean)
            sd = math.sqrt(ss / (N - 1)) if N > 1 else 0.0

            def at(i):
                return x[min(max(i, 0), N - 1)]

            lo = 0.5 * at(int(math.floor(0.025 * N))) + 0.5 * at(int(math.ceil(0.025 * N)))
            hi = 0.5 * at(int(math.floor(0.975 * N)) - 1) + \
                0.5 * at(int(math.ceil(0.975 * N)) - 1)
            self.write("%i\t%6.3f\t%6.3f\t(%6.3f, %6.3f)\t[%6.3f, %6.3f]\n",
                       c, mean, sd, lo, hi, x[0], x[N - 1])

    def outgroup_fixed(self):
        if self.fixed == 2:
            return 0.0
        self.OUTGROUP = 1
        keep = self.samplesize
        self.samplesize = 1
        self.LL(0)
        self.samplesize = keep
        self.OUTGROUP = 0
        return self.sfs[1]

    def simulate(self):
        n = self.samplesize
        saved_theta = self.THETA
        if self.THETA <= 0:
            self.THETA = 100.0
        self.param[0] = 0.0
        self.param[1] = 0.0
        self.LL(0)
        npoly = 0.0
        for j in range(n):
            npoly += self.sfs[j]
        ndiv = self.sfs[n] + self.outgroup_fixed()
        if self.num_iter <= 0:
            return
        draw = saved_theta >= 1.0
        for _ in range(self.num_iter):
            self.param[0] = self.rnormal(self.minp[0], self.minp[1])
            self.param[1] = 0.0 if self.run_type == 4 else 1.0
            self.LL(0)
            spoly = 0.0
            for j in range(n):
                spoly += self.sfs[j]
            sdiv = self.sfs[n]
            sdiv = sdiv + self.outgroup_fixed()
            if self.run_type == 4:
                self.write("M%f\t", self.param[0])
            else:
                self.write("M%f S%f\t", self.param[0], self.param[1])
            vals = [ndiv, npoly, sdiv, spoly]
            if draw:
                vals = [self.poidev(v) for v in vals]
            self.write("%f\t%f\t%f\t%f\t%d\t1\t500 50 0.1\n", vals[0], vals[1], vals[2],
                       vals[3], n)


def run(argv, cwd):
    """Runs the model on argv (arguments after the program name) with file
    names relative to cwd.  Returns (stdout, stderr, rc, files) where files
    maps each written name to its text."""
    m = Model(argv, cwd)
    rc = 0
    try:
        m.main()
        if m.surface_name:
            m.files[m.surface_name] = m.surface_text()
    except Fatal:
        rc = 1
        if m.surface_name and m.surface_started:
            m.files[m.surface_name + ".partial"] = m.surface_text()
    files = {k: ("".join(v) if isinstance(v, list) else v) for k, v in m.files.items()}
    return "".join(m.out), "".join(m.err), rc, files
