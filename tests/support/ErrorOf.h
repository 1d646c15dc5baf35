#pragma once

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

// The text of the exception a command ends with; empty when it ends without
// one. QCoro::waitFor cannot wait for a task that throws, but it can wait for
// this one:
//
//   QCOMPARE(QCoro::waitFor(errorOf(run.start())), QStringLiteral("std::bad_alloc"));
template <typename T> QCoro::Task<QString> errorOf(QCoro::Task<T> task)
{
    QString text;
    try {
        co_await task;
    } catch (const std::exception &error) {
        text = QString::fromLocal8Bit(error.what());
    }
    co_return text;
}
