#!/usr/bin/env bash
# Runs docs/batches.md's Slurm array and GNU parallel over SSH recipes, their
# commands read from the page, on a cluster of this one machine: munged,
# slurmctld and slurmd, and an SSH server, on the loopback with files and ports
# of their own, all stopped at the end. The batch has one damaged picture: it
# must fail in exactly one part, with exit 1 and its message in that part's
# log; both recipes must write what one local run writes, byte for byte; once
# the picture is good again, the recipe's retry line must run that part alone
# and complete the batch.
#   tests/cluster/cluster_test.sh ARCHIVE   (the native release archive)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
archive=$1
doc=$root/docs/batches.md

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
fail() { printf 'cluster-test: FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root: munged, slurmctld, slurmd and sshd are started here"

work=$(mktemp -d "${TMPDIR:-/tmp}/grayscale-cluster.XXXXXX")
chmod 711 "$work" # munged runs as munge and must reach its folder

pids=()
slurmctld_pid=
stop() {
    local status=$? pid log i
    # Tasks left by a failure end before the daemons, or they would go on alone.
    if [ -n "$slurmctld_pid" ] && kill -0 "$slurmctld_pid" 2>/dev/null &&
        scancel --quiet --partition=batch 2>/dev/null; then
        for i in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.2; done
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "$status" -ne 0 ]; then
        for log in munged.out slurm/slurmctld.log slurm/slurmd.log ssh/sshd.log; do
            [ -s "$work/$log" ] || continue
            echo "--- the end of $log:" >&2
            tail -n 5 "$work/$log" >&2
        done
    fi
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A TCP port nothing on this machine uses, and not one picked already.
taken=()
free_port() {
    local port
    while :; do
        port=$(shuf -i 20000-59999 -n 1)
        grep -qi ":$(printf '%04X' "$port") " /proc/net/tcp /proc/net/tcp6 2>/dev/null && continue
        [[ " ${taken[*]} " == *" $port "* ]] && continue
        taken+=("$port")
        echo "$port"
        return
    done
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local seconds=$1 what=$2 i=0
    shift 2
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -le $((seconds * 10)) ] || fail "$what did not happen within $seconds s"
        sleep 0.1
    done
}

# recipe SECTION N: the N-th fenced block under the page's "## SECTION".
recipe() {
    local text
    text=$(awk -v section="## $1" -v want="$2" '
        /^## / { inside = ($0 == section) }
        inside && /^```/ { if (fence) { fence = 0; if (n == want) exit } else { fence = 1; n++ }; next }
        inside && fence && n == want { print }' "$doc")
    [ -n "$text" ] || fail "docs/batches.md has no block $2 under '## $1'"
    printf '%s\n' "$text"
}

# --- the converter every node runs ------------------------------------------
shared=$work/shared
mkdir -p "$shared/grayscale" "$shared/game/textures"
[ -f "$archive" ] || fail "no release archive: $archive"
say "the converter: the native release, $(basename "$archive")"
tar -xzf "$archive" -C "$shared/grayscale" --strip-components=1
grayconv=$shared/grayscale/grayconv

# --- the batch: 100 pictures in four folders, one of them damaged ------------
say "the batch: 100 pictures, one damaged"
textures=$shared/game/textures
/usr/bin/python3 - "$textures" <<'EOF'
import os, random, sys
from PIL import Image
random.seed(29)
for i in range(100):
    folder = os.path.join(sys.argv[1], ("walls", "props", "props/crates", ".")[i % 4])
    w, h = random.randint(9, 140), random.randint(9, 140)
    mode = random.choice(("L", "LA", "RGB", "RGBA"))
    os.makedirs(folder, exist_ok=True)
    Image.frombytes(mode, (w, h), random.randbytes(w * h * len(mode))).save(f"{folder}/tex{i:03d}.png")
EOF
(cd "$textures" && find . -name '*.png' | sed 's|^\./||' | LC_ALL=C sort >textures.txt)
damaged=props/tex041.png
cp "$textures/$damaged" "$work/good.png"
head -c 200 "$work/good.png" >"$textures/$damaged"

# One local run of the whole batch, with the recipes' options.
local_run() { # OUT [ARGS...]: exit code of the run, its messages in OUT.err
    local out=$1 status=0
    shift
    (cd "$textures" && "$grayconv" encode --file-list textures.txt -f G4 --out-dir "$out" -q -y "$@") \
        </dev/null >/dev/null 2>"$out.err" || status=$?
    return "$status"
}
status=0
local_run "$work/local-damaged" || status=$?
[ "$status" -eq 1 ] || fail "the local run of the damaged batch exited $status, not 1"
message=$(grep -F "$damaged" "$work/local-damaged.err") ||
    fail "the local run named no error of $damaged: $(cat "$work/local-damaged.err")"
echo "  the local run: exit 1, $(find "$work/local-damaged" -type f | wc -l) outputs; $message"

# --- munge and Slurm ---------------------------------------------------------
say "munged, slurmctld and slurmd on the loopback"
munge_dir=$work/munge
mkdir -m 711 "$munge_dir" # munged wants its socket's folder open to every client
mungekey --create --keyfile="$munge_dir/munge.key"
chown -R munge:munge "$munge_dir"
chmod 400 "$munge_dir/munge.key"
setpriv --reuid=munge --regid=munge --init-groups /usr/sbin/munged -F \
    --key-file="$munge_dir/munge.key" --socket="$munge_dir/munge.socket" \
    --pid-file="$munge_dir/munged.pid" --log-file="$munge_dir/munged.log" \
    --seed-file="$munge_dir/munged.seed" </dev/null >"$work/munged.out" 2>&1 &
pids+=($!)
wait_for 20 "munged's start" test -S "$munge_dir/munge.socket"

# Two tasks of the recipe's size at once, whatever this machine has.
cpus_per_task=$(recipe "A Slurm job array" 1 | sed -n 's/^#SBATCH --cpus-per-task=\([0-9]*\)$/\1/p')
parts=$(recipe "A Slurm job array" 1 | sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p')
[ -n "$cpus_per_task" ] && [ -n "$parts" ] || fail "pack.sh gives no --cpus-per-task or --array=1-N"
slurm=$work/slurm
mkdir -p "$slurm/state" "$slurm/spool"
export SLURM_CONF=$slurm/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=grayscale
SlurmctldHost=localhost
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_dir/munge.socket
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/slurmctld.log
SlurmdLogFile=$slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MinJobAge=3600
# A task is started as soon as another ends, not up to 3 s later.
SchedulerParameters=batch_sched_delay=0
SlurmdParameters=config_overrides
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$((2 * cpus_per_task)) State=UNKNOWN
PartitionName=batch Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -f "$SLURM_CONF" </dev/null >"$slurm/slurmctld.out" 2>&1 &
slurmctld_pid=$!
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N localhost </dev/null >"$slurm/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ]; }
wait_for 60 "the Slurm node's start" node_idle

# --- sshd ----------------------------------------------------------------------
say "sshd on the loopback, with a throwaway key"
ssh_dir=$work/ssh
mkdir -m 711 "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -C grayscale-cluster-host -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -C grayscale-cluster-user -f "$ssh_dir/user_key"
install -m 644 "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
ssh_port=$(free_port)
cat >"$ssh_dir/sshd_config" <<EOF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $ssh_dir/host_key
PidFile $ssh_dir/sshd.pid
# The key through a command: an authorized_keys file would have to lie below
# folders no one else may write (StrictModes), and /tmp is one.
AuthorizedKeysFile none
AuthorizedKeysCommand /usr/bin/cat $ssh_dir/authorized_keys
AuthorizedKeysCommandUser nobody
AllowUsers root
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
X11Forwarding no
AllowTcpForwarding no
EOF
# sshd's privilege separation folder (Debian's service makes it at boot).
mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config" </dev/null >"$ssh_dir/sshd.log" 2>&1 &
pids+=($!)
# Two host names for the one server, so that parallel runs two parts at once.
cat >"$ssh_dir/config" <<EOF
Host node1 node2
    HostName 127.0.0.1
    Port $ssh_port
    User root
    IdentityFile $ssh_dir/user_key
    IdentitiesOnly yes
    HostKeyAlias grayscale-cluster
    UserKnownHostsFile $ssh_dir/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
EOF
echo "grayscale-cluster $(cut -d ' ' -f 1,2 "$ssh_dir/host_key.pub")" >"$ssh_dir/known_hosts"
export PARALLEL_SSH="ssh -F $ssh_dir/config" PARALLEL_HOME=$work/parallel-home
wait_for 20 "an SSH login to sshd" ssh -F "$ssh_dir/config" node1 true

# The recipes' folders; sbatch passes the environment on to the tasks.
export GRAYSCALE=$shared/grayscale TEXTURES=$textures

# files_changed SNAPSHOT FOLDER: the outputs new or rewritten since the snapshot.
snapshot() { (cd "$1" && find . -type f -printf '%P %T@\n' | LC_ALL=C sort); }
files_changed() { snapshot "$2" | LC_ALL=C comm -13 "$1" - | cut -d ' ' -f 1; }
# messages_of_one_run LOG ALL-LOGS...: the logs hold between them the messages
# of one local run, each once, and LOG the damaged file's.
messages_of_one_run() {
    local failed=$1
    shift
    grep -qxF "$message" "$failed" || fail "$failed lacks: $message"
    cat "$@" | LC_ALL=C sort | cmp -s - <(LC_ALL=C sort "$work/local-damaged.err") ||
        fail "the parts' logs hold other messages than one local run"
}
same_as() { # FOLDER REFERENCE WHAT
    diff -r "$1" "$2" >/dev/null || fail "$3: the outputs differ from one local run ($(diff -rq "$1" "$2" | head -3))"
    echo "  $3: $(find "$1" -type f | wc -l) outputs, the same bytes as one local run"
}

# --- the Slurm array ---------------------------------------------------------
say "the Slurm array: pack.sh and its submit line, from docs/batches.md"
run=$work/slurm-run
export PACKED=$work/slurm-packed
mkdir -p "$run"
recipe "A Slurm job array" 1 >"$run/pack.sh"
submit=$(recipe "A Slurm job array" 2)
retry=$(recipe "A Slurm job array" 3)
# The job's tasks as "TASK STATE EXIT", once none is waiting or running.
job_ended() { [ -z "$(squeue -h -j "$1" -o %i)" ]; }
job_tasks() {
    local job=$1
    wait_for 600 "the end of job $job" job_ended "$job"
    scontrol -o show job "$job" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*ExitCode=\([0-9]*\):.*/\1 \2 \3/p' |
        sort -n
}
submitted() { sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p'; }
# print_parts LOG: "PART WHERE EXIT" lines on stdin, each with the number of
# lines in its log and those that are not notes (LOG with % for the part).
print_parts() {
    local part where code log
    while read -r part where code; do
        log=${1//%/$part}
        printf '  part %2s: %-9s exit %s, %2s log lines\n' "$part" "$where" "$code" "$(cat "$log" 2>/dev/null | wc -l)"
        grep -v ': note: ' "$log" 2>/dev/null | sed 's/^/      /' || true
    done
}
started=$(date +%s)
job=$(cd "$run" && bash -c "$submit" | submitted)
[ -n "$job" ] || fail "the submit line gave no job: $submit"
tasks=$(job_tasks "$job")
echo "  job $job, $parts tasks, $(($(date +%s) - started)) s"
print_parts "$run/logs/pack-$job-%.log" <<<"$tasks"
[ "$(wc -l <<<"$tasks")" -eq "$parts" ] || fail "job $job ran $(wc -l <<<"$tasks") tasks, not $parts"
failed=$(awk '$2 != "COMPLETED" || $3 != 0' <<<"$tasks")
[[ $failed =~ ^[0-9]+\ FAILED\ 1$ ]] || fail "not exactly one task failed, with exit 1: ${failed:-none}"
part=$(cut -d ' ' -f 1 <<<"$failed")
messages_of_one_run "$run/logs/pack-$job-$part.log" "$run/logs/pack-$job-"*.log
same_as "$PACKED" "$work/local-damaged" "the array"
slurm_part=$part

# --- GNU parallel over SSH ---------------------------------------------------
say "GNU parallel over SSH: its command and retry line, from docs/batches.md"
prun=$work/parallel-run
export PACKED=$work/parallel-packed
mkdir -p "$prun"
printf 'node1\nnode2\n' >"$prun/hosts.txt"
pcommand=$(recipe "GNU parallel over SSH" 1)
pretry=$(recipe "GNU parallel over SSH" 2)
pparts=$(sed -n 's/^N=\([0-9]*\)$/\1/p' <<<"$pcommand")
[ -n "$pparts" ] || fail "the parallel recipe sets no N="
# The joblog's parts as "PART HOST EXIT", from its line LINE on.
joblog_parts() { awk -F '\t' -v from="$1" 'NR >= from { print $1, $2, $7 }' "$prun/shards.log" | sort -n; }
started=$(date +%s)
status=0
(cd "$prun" && timeout 600 bash -c "$pcommand") </dev/null >"$prun/parallel.out" 2>&1 || status=$?
echo "  parallel: exit $status, $pparts parts, $(($(date +%s) - started)) s"
pjobs=$(joblog_parts 2)
print_parts "$prun/logs/part-%.err" <<<"$pjobs"
[ "$status" -eq 1 ] || fail "parallel exited $status, not 1 (one failed part): $(cat "$prun/parallel.out")"
[ "$(wc -l <<<"$pjobs")" -eq "$pparts" ] || fail "parallel ran $(wc -l <<<"$pjobs") parts, not $pparts"
awk '$2 != "node1" && $2 != "node2" { exit 1 }' <<<"$pjobs" || fail "a part did not run over SSH"
pfailed=$(awk '$3 != 0' <<<"$pjobs")
[[ $pfailed =~ ^[0-9]+\ [^\ ]+\ 1$ ]] || fail "not exactly one part failed, with exit 1: ${pfailed:-none}"
ppart=$(cut -d ' ' -f 1 <<<"$pfailed")
messages_of_one_run "$prun/logs/part-$ppart.err" "$prun/logs/"part-*.err
same_as "$PACKED" "$work/local-damaged" "parallel"

# --- the damaged file repaired, and each recipe's retry line -------------------
say "the damaged file repaired: each recipe's retry line runs its failed part again"
cp "$work/good.png" "$textures/$damaged"
local_run "$work/local" || fail "the local run of the repaired batch failed: $(cat "$work/local.err")"
# only_part OUT-FOLDER SNAPSHOT K N LOG WHAT: the retry rewrote part K's outputs
# and no others, and LOG holds the messages of a local run of part K.
only_part() {
    local_run "$work/part-$3-of-$4" --shard "$3/$4" || fail "the local run of part $3/$4 failed"
    [ "$(files_changed "$2" "$1")" = "$(snapshot "$work/part-$3-of-$4" | cut -d ' ' -f 1)" ] ||
        fail "$6 rewrote other outputs than part $3's"
    cmp -s "$5" "$work/part-$3-of-$4.err" || fail "$6: $5 holds other messages than a local run of part $3"
}

export PACKED=$work/slurm-packed
before=$work/slurm-before
snapshot "$PACKED" >"$before"
retry=${retry/--array=7 /--array=$slurm_part }
[[ $retry == *"--array=$slurm_part "* ]] || fail "the retry line names no --array=7: $retry"
echo "  $retry"
started=$(date +%s)
job=$(cd "$run" && bash -c "$retry" | submitted)
[ -n "$job" ] || fail "the retry line gave no job: $retry"
tasks=$(job_tasks "$job")
echo "  job $job, $(($(date +%s) - started)) s"
print_parts "$run/logs/pack-$job-%.log" <<<"$tasks"
[ "$tasks" = "$slurm_part COMPLETED 0" ] || fail "the retry ran other than task $slurm_part alone, or failed: $tasks"
only_part "$PACKED" "$before" "$slurm_part" "$parts" "$run/logs/pack-$job-$slurm_part.log" "the Slurm retry"
same_as "$PACKED" "$work/local" "the array, retried"

export PACKED=$work/parallel-packed
before=$work/parallel-before
snapshot "$PACKED" >"$before"
echo "  $pretry"
started=$(date +%s)
(cd "$prun" && timeout 600 bash -c "$pretry") </dev/null >"$prun/retry.out" 2>&1 ||
    fail "the parallel retry failed: $(cat "$prun/retry.out")"
pjobs=$(joblog_parts $((pparts + 2)))
echo "  parallel: $(($(date +%s) - started)) s"
print_parts "$prun/logs/part-%.err" <<<"$pjobs"
[ "$(awk '{ print $1, $3 }' <<<"$pjobs")" = "$ppart 0" ] || fail "the retry ran other than part $ppart alone, or failed"
awk '$2 != "node1" && $2 != "node2" { exit 1 }' <<<"$pjobs" || fail "the retry did not run over SSH"
only_part "$PACKED" "$before" "$ppart" "$pparts" "$prun/logs/part-$ppart.err" "the parallel retry"
same_as "$PACKED" "$work/local" "parallel, retried"

say "cluster-test passed"
